// RTF documents read back by LibreOffice (headless conversion to ODT, whose table cells, text
// properties, pictures and page layout are read from content.xml and styles.xml) and by unrtf
// (its HTML tables). The sample database's customers and a table of hard cases (Latin-1,
// Cyrillic, Greek, CJK, emoji, U+FFFD, RTF syntax in the data, tabs and line breaks, a long
// text, NULL and empty text, fonts and colours, pictures) come back cell by cell as the source
// held them; master/detail tables come back in their order; the page setup gives LibreOffice
// its paper and margins; metafiles (the copy of a bitmap, a metafile picture), rendered by
// LibreOffice and poppler, draw their pictures' pixels. Every file is also checked to be 7-bit,
// one balanced group.
//
// What the readers cannot show: a NULL and an empty text are both an empty cell, and a line
// break is a line break, whether it was CR LF, LF or CR. unrtf turns a tab into a run of
// blanks, writes white space around pictures and the two halves of a surrogate pair as two
// character references (joined again here); its cells are compared with white space
// collapsed, and its picture files are the bare device-independent bitmaps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/Dvldatalevel.h"
#include "platform/Codepage.h"
#include "platform/FormatSettings.h"
#include "platform/MemDataSet.h"
#include "platform/db/SQLiteDataSet.h"
#include "platform/db/SampleDatabase.h"
#include "platform/ui/Spawn.h"
#include "tests/common/Readers.h"
#include "tests/common/TestFiles.h"
#include "writers/Dvl2rtf.h"
#include "writers/RtfEncoder.h"

using namespace dvl;
using dvltest::ReadFile;
using dvltest::Unhex;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// Reads one RTF file with one reader ("lo", "unrtf", or "lo-page" and "metafile", see there) and prints one line per table row: "R"
// and its cells, each as the hexadecimal bytes of its text ("-" when empty); LibreOffice's
// cells are followed by "/" and the text properties found in them (font=, b, i, color=, bg=,
// joined by ",", in hexadecimal too) when there are any. A picture in a cell is "P" + width "x" height ":" + its pixels (rows top
// down, blue, green, red) in hexadecimal.
constexpr const char* kReader = R"PY(import html, os, re, struct, subprocess, sys, zipfile
import xml.etree.ElementTree as ET
reader, path, out = sys.argv[1:4]
work = os.path.dirname(os.path.abspath(out))
lines = []
def hx(s):
    return s.encode('utf-8').hex() or '-'
def pixels(data):
    # The pixels of a 24-bit bitmap follow its information header. LibreOffice's BMP files
    # of these pictures say 14 for their offset: it is not used, as LibreOffice's own reader
    # does not use it.
    if data[:2] == b'BM':
        data = data[14:]
    off, w, h, planes, bpp = struct.unpack_from('<IiiHH', data, 0)
    if bpp != 24:
        return 'bpp%d' % bpp
    stride = (w * 3 + 3) & ~3
    rows = [data[off + y * stride: off + y * stride + w * 3] for y in range(abs(h))]
    if h > 0:
        rows.reverse()
    return '%dx%d:%s' % (w, abs(h), b''.join(rows).hex())
if reader in ('lo', 'lo-page'):
    subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'lo-profile'), '--headless',
                    '--convert-to', 'odt', '--outdir', work, os.path.abspath(path)], check=True, capture_output=True)
    odt = zipfile.ZipFile(os.path.join(work, os.path.splitext(os.path.basename(path))[0] + '.odt'))
    ns = {'style': 'urn:oasis:names:tc:opendocument:xmlns:style:1.0',
          'text': 'urn:oasis:names:tc:opendocument:xmlns:text:1.0',
          'table': 'urn:oasis:names:tc:opendocument:xmlns:table:1.0',
          'draw': 'urn:oasis:names:tc:opendocument:xmlns:drawing:1.0',
          'fo': 'urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0',
          'office': 'urn:oasis:names:tc:opendocument:xmlns:office:1.0',
          'xlink': 'http://www.w3.org/1999/xlink'}
    q = lambda n: '{%s}%s' % (ns[n.split(':')[0]], n.split(':')[1])
    if reader == 'lo-page':
        # The page: width, height and side margins in inches, and the orientation.
        for pl in ET.fromstring(odt.read('styles.xml')).iter(q('style:page-layout-properties')):
            if pl.get(q('fo:page-width')):
                lines.append(' '.join([pl.get(q('fo:' + a)).replace('in', '') for a in
                                       ('page-width', 'page-height', 'margin-left', 'margin-right')] +
                                      [pl.get(q('style:print-orientation'), '-')]))
                break
    root = ET.fromstring(odt.read('content.xml'))
    props = {}
    for st in root.iter(q('style:style')):
        tp = st.find(q('style:text-properties'))
        if tp is None:
            continue
        p = []
        if tp.get(q('style:font-name')): p.append('font=' + tp.get(q('style:font-name')))
        if tp.get(q('fo:font-weight')) == 'bold': p.append('b')
        if tp.get(q('fo:font-style')) == 'italic': p.append('i')
        if tp.get(q('fo:color')): p.append('color=' + tp.get(q('fo:color')))
        if tp.get(q('fo:background-color')) not in (None, 'transparent'): p.append('bg=' + tp.get(q('fo:background-color')))
        props[st.get(q('style:name'))] = p
    def text_of(el, styles):
        s = el.text or ''
        styles.update(props.get(el.get(q('text:style-name')), []))
        for ch in el:
            if ch.tag == q('text:s'):
                s += ' ' * int(ch.get(q('text:c'), '1'))
            elif ch.tag == q('text:tab'):
                s += '\t'
            elif ch.tag == q('text:line-break'):
                s += '\n'
            elif ch.tag == q('draw:frame'):
                s += 'P' + pixels(odt.read(ch.find(q('draw:image')).get(q('xlink:href'))))
            else:
                s += text_of(ch, styles)
            s += ch.tail or ''
        return s
    for row in root.iter(q('table:table-row')) if reader == 'lo' else []:
        cells = []
        for cell in row.findall(q('table:table-cell')):
            styles = set()
            text = '\n'.join(text_of(p, styles) for p in cell.findall(q('text:p')))
            cells.append(hx(text) + ('/' + hx(','.join(sorted(styles))) if styles else ''))
        lines.append(' '.join(['R'] + cells))
elif reader == 'metafile':
    # The file's first Windows metafile (a picture's copy, or a metafile picture), alone in a
    # document of its own, rendered
    # by LibreOffice (to PDF) and poppler (to a PPM page): the number of pure red and pure green
    # pixels on the page.
    with open(path, newline='') as f:
        rtf = f.read()
    m = re.search(r'\{\\pict\\wmetafile8([^ ]*) \r\n([0-9a-f\r\n]+) \}', rtf)
    doc = os.path.join(work, 'metafile.rtf')
    with open(doc, 'w', encoding='ascii', newline='') as f:
        f.write('{\\rtf1\\ansi {\\pict\\wmetafile8' + m.group(1) + ' ' + m.group(2) + '}\\par}')
    subprocess.run(['soffice', '-env:UserInstallation=file://' + os.path.join(work, 'lo-profile'), '--headless',
                    '--convert-to', 'pdf', '--outdir', work, doc], check=True, capture_output=True)
    subprocess.run(['pdftoppm', '-r', '96', '-f', '1', '-l', '1', os.path.join(work, 'metafile.pdf'),
                    os.path.join(work, 'page')], check=True, capture_output=True)
    page = [f for f in os.listdir(work) if f.startswith('page') and f.endswith('.ppm')][0]
    data = open(os.path.join(work, page), 'rb').read()
    fields = data.split(maxsplit=4)
    w, h, pix = int(fields[1]), int(fields[2]), fields[4]
    px = [pix[i:i + 3] for i in range(0, w * h * 3, 3)]
    lines.append('red %d green %d' % (px.count(b'\xff\x00\x00'), px.count(b'\x00\xff\x00')))
else:
    r = subprocess.run(['unrtf', '--html', os.path.abspath(path)], cwd=work, check=True, capture_output=True)
    doc = r.stdout.decode('utf-8', errors='strict')
    def pair(m):
        return chr(0x10000 + ((int(m.group(1)) - 0xD800) << 10) + (int(m.group(2)) - 0xDC00))
    def cell_text(s):
        s = re.sub(r'<img src="([^"]+)">', lambda m: 'P' + pixels(open(os.path.join(work, m.group(1)), 'rb').read()), s)
        s = re.sub(r'<br>', ' ', s)
        s = re.sub(r'<!--.*?-->', '', s, flags=re.S)
        s = re.sub(r'<[^>]+>', '', s)
        s = re.sub(r'&#(5[5-6]\d{3});&#(5[6-7]\d{3});', pair, s)
        return ' '.join(html.unescape(s).split())
    for tr in re.findall(r'<tr>(.*?)</tr>', doc, flags=re.S):
        lines.append(' '.join(['R'] + [hx(cell_text(td)) for td in re.findall(r'<td>(.*?)</td>', tr, flags=re.S)]))
with open(out, 'w', encoding='ascii') as o:
    o.write('\n'.join(lines) + '\n')
)PY";

struct TReadCell {
  std::string Text;
  std::string Properties;  // LibreOffice: "b,color=#0000ff,font=Arial,i"
};
using TReadTable = std::vector<std::vector<TReadCell>>;
using TCells = std::vector<std::vector<std::string>>;

// What LibreOffice shows of a text: each line break (CR LF, LF, CR) a line feed.
std::string AsLines(const std::string& Text) {
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r') {
      out += Text[i];
      continue;
    }
    out += '\n';
    if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
  }
  return out;
}

// What unrtf can show of a text: its words, one blank between them.
std::string Collapsed(const std::string& Text) {
  std::stringstream words(Text);
  std::string out;
  for (std::string w; words >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A picture as the reader script prints it.
std::string PictureText(const TBitmap& Bitmap) {
  std::string text = "P" + std::to_string(Bitmap.Width()) + "x" + std::to_string(Bitmap.Height()) + ":";
  static const char* digits = "0123456789abcdef";
  for (int y = 0; y < Bitmap.Height(); ++y) {
    const std::uint8_t* row = Bitmap.ScanLine(y);
    for (int i = 0; i < Bitmap.Width() * 3; ++i) {
      text += digits[row[i] >> 4];
      text += digits[row[i] & 15];
    }
  }
  return text;
}

class RtfReadback : public ::testing::Test {
 protected:
  void SetUp() override {
    DVL_REQUIRE_READERS(dvltest::Program(kPython, "python3"),
                        dvltest::Program("soffice", "libreoffice-writer-nogui"), dvltest::Program("unrtf", "unrtf"));
    saved = FormatSettings();
    FormatSettings() = DefaultUSFormatSettings();
    dir = fs::temp_directory_path() / ("dvl_rtf_readback_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    { std::ofstream(Path("read.py")) << kReader; }
  }
  void TearDown() override {
    FormatSettings() = saved;
    SetAnsiCodePage(1252);
    fs::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  // Exports the source with the writer into name and returns the cell texts the writer was
  // given, row by row (pictures as PictureText of their field's picture).
  TCells Export(TDravolinToRTF& writer, TDataSet& source, const std::string& name) {
    TCells cells;
    writer.SetOptions(writer.Options() - TDVOptions{soShowMessage});
    writer.SetAnimatedStatus(false);
    writer.SetColumnSource(csDataSet);
    writer.SetDataSet(&source);
    writer.SetFileName(Path(name));
    auto styling = writer.OnGetCellParams;
    writer.OnGetRowHeight = [&](TObject*, int, int&) { cells.emplace_back(); };
    writer.OnGetCellParams = [&](TObject* sender, TField* field, TDVLString& text, TFont* font, TAlignment& al,
                                 TColor& color, TCellType& type) {
      if (styling) styling(sender, field, text, font, al, color, type);
      std::string value = text;
      if (field != nullptr && field->DataType() == ftGraphic && !field->IsNull()) {
        TPicture picture;
        picture.LoadFromBytes(field->AsBytes());
        value = picture.Kind() == gkMetafile ? "(metafile)" : PictureText(picture.ToBitmap());
      }
      cells.back().push_back(value);
    };
    writer.Execute();
    writer.OnGetCellParams = styling;
    writer.OnGetRowHeight = nullptr;
    EXPECT_EQ(writer.ExportResult(), erCompleted);
    const std::string rtf = ReadFile(Path(name));
    EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u);
    EXPECT_TRUE(std::all_of(rtf.begin(), rtf.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    int depth = 0;
    for (std::size_t i = 0; i < rtf.size(); ++i) {
      if (rtf[i] == '\\') ++i;
      else if (rtf[i] == '{') ++depth;
      else if (rtf[i] == '}' && --depth == 0) {
        EXPECT_EQ(i, rtf.size() - 1) << "the document group ends early";
      }
    }
    EXPECT_EQ(depth, 0) << name;
    return cells;
  }

  TReadTable Read(const std::string& reader, const std::string& file) {
    const std::string out = Path(file + "." + reader + ".txt");
    EXPECT_EQ(RunProgram({kPython, Path("read.py"), reader, Path(file), out}), 0) << reader << " could not read " << file;
    TReadTable table;
    std::stringstream lines(ReadFile(out));
    for (std::string line; std::getline(lines, line);) {
      std::stringstream tokens(line);
      std::string token;
      tokens >> token;
      auto& row = table.emplace_back();
      while (tokens >> token) {
        const std::size_t slash = token.find('/');
        row.push_back({Unhex(token.substr(0, slash)), slash == std::string::npos ? "" : Unhex(token.substr(slash + 1))});
      }
    }
    return table;
  }

  // Both readers see every cell as the writer was given it.
  void ExpectBothReaders(const std::string& file, const TCells& expected) {
    const TReadTable lo = Read("lo", file);
    const TReadTable un = Read("unrtf", file);
    ASSERT_EQ(lo.size(), expected.size()) << file;
    ASSERT_EQ(un.size(), expected.size()) << file;
    for (std::size_t r = 0; r < expected.size(); ++r) {
      ASSERT_EQ(lo[r].size(), expected[r].size()) << file << " row " << r;
      ASSERT_EQ(un[r].size(), expected[r].size()) << file << " row " << r;
      for (std::size_t c = 0; c < expected[r].size(); ++c) {
        EXPECT_EQ(lo[r][c].Text, AsLines(expected[r][c])) << file << " LibreOffice row " << r << " column " << c;
        EXPECT_EQ(un[r][c].Text, Collapsed(expected[r][c])) << file << " unrtf row " << r << " column " << c;
      }
    }
  }

  fs::path dir;
  TFormatSettings saved;
};

}  // namespace

TEST_F(RtfReadback, SampleCustomersComeBackCellByCell) {
  TSQLiteDataSet ds;
  ds.SetDatabaseName(SampleDatabasePath());
  ds.SetTableName(SampleDefaultTable);
  ds.Open();
  TDravolinToRTF writer;
  writer.SetAddTitle(true);
  writer.SetOptions(writer.Options() + TDVOptions{soColorsFonts});
  std::string font;  // the columns' font
  writer.OnGetCellParams = [&](TObject*, TField*, TDVLString&, TFont* f, TAlignment&, TColor&, TCellType&) {
    font = f->Name();
  };
  const TCells cells = Export(writer, ds, "customers.rtf");
  ASSERT_FALSE(font.empty());
  ASSERT_EQ(cells.size(), 101u);
  // The texts the writer was given are the source's own.
  int r = 1;
  int pictures = 0;
  for (ds.First(); !ds.Eof(); ds.Next(), ++r) {
    for (const char* name : {"Company", "Contact", "Street", "City", "Country", "Notes"}) {
      const int c = ds.FieldByName(name).Index();
      EXPECT_EQ(cells[r][c], ds.FieldByName(name).AsString()) << name << " of row " << r;
    }
    if (!ds.FieldByName("Picture").IsNull()) ++pictures;
  }
  EXPECT_EQ(pictures, 90);
  ExpectBothReaders("customers.rtf", cells);
  // The cells carry the column's font in LibreOffice.
  const TReadTable lo = Read("lo", "customers.rtf");
  EXPECT_EQ(lo[1][1].Properties, "color=#000000,font=" + font);
}

TEST_F(RtfReadback, HardTextsFontsColoursAndPictures) {
  const std::vector<Variant> texts = {
      Variant("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xC3\xA0 la carte \xC3\xBF\xC2\xA9"),  // Latin-1
      Variant("\xD0\x96\xD1\x83\xD0\xBA\xD0\xBE\xD0\xB2 \xD0\xB8 \xD0\xBF\xD0\xB0\xD1\x80\xD1\x82\xD0\xBD\xD1\x91\xD1\x80\xD1\x8B"),
      Variant("\xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 \xE2\x80\x94 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1"),
      Variant("\xE4\xB8\xAD\xE5\x8D\x8E\xE8\xB4\xB8\xE6\x98\x93\xE6\x9C\x89\xE9\x99\x90\xE5\x85\xAC\xE5\x8F\xB8"),
      Variant("Smile \xF0\x9F\x98\x80 and \xF0\x9F\x8D\x95, \xEF\xBF\xBD \xE2\x82\xAC"),
      Variant("{\\rtf1 \\par} \\u233 x \\'e9 }{"),
      Variant("a\tb\r\nc\nd"),
      Variant("  two  blanks  "),
      Variant(std::string(3000, 'w') + " and a long text's end"),
      Variant::Null(),
      Variant(""),
  };
  TBitmap bitmap(5, 3);
  for (int x = 0; x < 5; ++x) bitmap.SetPixel(x, 1, RGB(static_cast<std::uint8_t>(40 * x), 200, 10));
  bitmap.SetPixel(0, 0, clRed);
  for (const int codePage : {1252, 1251}) {
    SCOPED_TRACE(codePage);
    SetAnsiCodePage(codePage);
    TMemDataSet ds;
    ds.FieldDefs().Add("T", ftString, 4000);
    ds.FieldDefs().Add("P", ftGraphic);
    ds.CreateDataSet();
    for (std::size_t i = 0; i < texts.size(); ++i)
      ds.AppendRecord({texts[i], i == 0 ? Variant(bitmap.SaveToBmp()) : Variant::Null()});
    TDravolinToRTF writer;
    writer.SetOptions(writer.Options() + TDVOptions{soColorsFonts});
    writer.RTFOptions().CreateUnlikedPictureType = codePage == 1251;
    std::string columnFont;
    writer.OnGetCellParams = [&](TObject*, TField*, TDVLString&, TFont* font, TAlignment&, TColor& color, TCellType&) {
      if (writer.Statistic().CurrentRow != 0) {
        columnFont = font->Name();
        return;
      }
      font->SetName("Liberation Serif");
      font->SetSize(14);
      font->SetStyle(TFontStyles{fsBold, fsItalic});
      font->SetColor(clBlue);
      color = clYellow;
    };
    const std::string file = "hard" + std::to_string(codePage) + ".rtf";
    const TCells cells = Export(writer, ds, file);
    ASSERT_EQ(cells.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(cells[i][0], VarToStr(texts[i]));
    EXPECT_EQ(cells[0][1], PictureText(bitmap));
    ExpectBothReaders(file, cells);
    const TReadTable lo = Read("lo", file);
    EXPECT_EQ(lo[0][0].Properties, "b,bg=#ffff00,color=#0000ff,font=Liberation Serif,i");
    EXPECT_EQ(lo[1][0].Properties, "color=#000000,font=" + columnFont);  // no highlight, not bold
  }
}

TEST_F(RtfReadback, MasterDetailTablesInTheirOrder) {
  TMemDataSet ds;
  ds.FieldDefs().Add("a", ftInteger);
  ds.FieldDefs().Add("b", ftString, 10);
  ds.CreateDataSet();
  for (int i = 1; i <= 3; ++i) ds.AppendRecord({Variant(std::int64_t{i}), Variant("m\xC3\xBC" + std::to_string(i))});
  TMemDataSet orders;
  orders.FieldDefs().Add("p", ftInteger);
  orders.FieldDefs().Add("item", ftString, 10);
  orders.FieldDefs().Add("qty", ftInteger);
  orders.CreateDataSet();
  orders.AppendRecord({Variant(std::int64_t{1}), Variant("d1"), Variant(std::int64_t{5})});
  orders.AppendRecord({Variant(std::int64_t{3}), Variant("d3"), Variant(std::int64_t{7})});
  TDataSource link;
  link.SetDataSet(&ds);
  orders.SetMasterFields("p=a");
  orders.SetMasterSource(&link);
  TDravolinToRTF writer;
  writer.SetAddTitle(true);
  TDVLDataLevel* level = writer.DetailSources().Add();
  level->SetColumnSource(csDataSet);
  level->SetDataSet(&orders);
  const TCells cells = Export(writer, ds, "detail.rtf");
  const TCells expected = {{"a", "b"},   {"1", "m\xC3\xBC" "1"}, {"p", "item", "qty"}, {"1", "d1", "5"},
                           {"2", "m\xC3\xBC" "2"}, {"3", "m\xC3\xBC" "3"}, {"p", "item", "qty"}, {"3", "d3", "7"}};
  EXPECT_EQ(cells, expected);
  ExpectBothReaders("detail.rtf", expected);
}

TEST_F(RtfReadback, MetafilesDrawTheirPictures) {
  DVL_REQUIRE_READERS(dvltest::Program("pdftoppm", "poppler-utils"));
  TBitmap bitmap(48, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) bitmap.SetPixel(x, y, x < 24 ? clRed : clLime);
  // A bitmap with its metafile copy, and a metafile picture (with a placeable header) as it is.
  TBytes placeable = {0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 48, 0, 48, 0, 96, 0, 0, 0, 0, 0};
  std::uint16_t checksum = 0;
  for (std::size_t i = 0; i < placeable.size(); i += 2) checksum ^= static_cast<std::uint16_t>(placeable[i] | placeable[i + 1] << 8);
  placeable.push_back(static_cast<std::uint8_t>(checksum & 0xFF));
  placeable.push_back(static_cast<std::uint8_t>(checksum >> 8));
  const TBytes wmf = BitmapToWmf(bitmap);
  placeable.insert(placeable.end(), wmf.begin(), wmf.end());
  for (const bool copy : {true, false}) {
    SCOPED_TRACE(copy ? "copy of a bitmap" : "metafile picture");
    TMemDataSet ds;
    ds.FieldDefs().Add("P", ftGraphic);
    ds.CreateDataSet();
    ds.AppendRecord({Variant(copy ? bitmap.SaveToPng() : placeable)});
    TDravolinToRTF writer;
    writer.RTFOptions().CreateUnlikedPictureType = copy;
    const std::string file = copy ? "copy.rtf" : "metafile.rtf";
    Export(writer, ds, file);
    const std::string out = Path(file + ".txt");
    ASSERT_EQ(RunProgram({kPython, Path("read.py"), "metafile", Path(file), out}), 0);
    std::stringstream counts(ReadFile(out));
    std::string word;
    int red = 0, green = 0;
    counts >> word >> red >> word >> green;
    // Each half is 24 x 48 pixels at 96 dots per inch; the edges may be blended.
    EXPECT_GT(red, 20 * 44);
    EXPECT_GT(green, 20 * 44);
    EXPECT_LE(red, 24 * 48);
    EXPECT_LE(green, 24 * 48);
  }
}

TEST_F(RtfReadback, PageSetupGivesPaperAndMargins) {
  const struct {
    TDVLOrientation Orientation;
    double Width, Height;  // inches
    const char* Printed;
  } cases[] = {{emLandscape, 11.69, 8.27, "landscape"}, {emPortrait, 8.27, 11.69, "portrait"}};
  for (const auto& c : cases) {
    TMemDataSet ds;
    ds.FieldDefs().Add("T", ftString, 10);
    ds.CreateDataSet();
    ds.AppendRecord({Variant("x")});
    TDravolinToRTF writer;
    TDVLPageSetup& page = writer.PageSetup();
    page.SetUseDefault(false);
    page.SetMeasure(emCentimeters);
    page.SetLeftMargin(2);
    page.SetRightMargin(3);
    page.SetTopMargin(1);
    page.SetBottomMargin(1);
    page.SetOrientation(c.Orientation);
    const std::string file = std::string("page_") + c.Printed + ".rtf";
    Export(writer, ds, file);
    const std::string out = Path(file + ".page");
    ASSERT_EQ(RunProgram({kPython, Path("read.py"), "lo-page", Path(file), out}), 0);
    std::stringstream read(ReadFile(out));
    double width = 0, height = 0, left = 0, right = 0;
    std::string orientation;
    read >> width >> height >> left >> right >> orientation;
    EXPECT_NEAR(width, c.Width, 0.01) << c.Printed;
    EXPECT_NEAR(height, c.Height, 0.01) << c.Printed;
    EXPECT_NEAR(left, 2 / 2.54, 0.01) << c.Printed;
    EXPECT_NEAR(right, 3 / 2.54, 0.01) << c.Printed;
    EXPECT_EQ(orientation, c.Printed);
  }
}
