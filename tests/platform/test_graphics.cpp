/*
 * Checks colour values and their text forms, font metrics and change events, and loading, saving
 * and refusing pictures in several formats. The picture tests build their input from small byte
 * writers, so a decoder is not judged by the matching encoder. Pattern gives the expected colour
 * of a pixel: MakePng and MakeBmp write it into files, and ExpectPattern compares decoded bitmaps
 * with it. Colours are integers with red in the low byte, while BMP data and scan lines store blue
 * first, which is why the byte orders differ between the fixtures.
 */
#include "platform/Graphics.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/Streams.h"

namespace dvl {
namespace {

// ---- Colours -------------------------------------------------------------------------------

TEST(Color, NamesAndNumbersBothWays) {
  struct Case {
    TColor color;
    const char* text;
  };
  // Each row is checked in both directions, so the text must be the exact form ColorToString
  // produces. A value without a name becomes eight hex digits: 25 is 0x19, so clSystemColor | 25
  // gives $FF000019.
  const Case cases[] = {
      {clRed, "clRed"},         {clBlack, "clBlack"},           {clMoneyGreen, "clMoneyGreen"},
      {clWindow, "clWindow"},   {clWindowText, "clWindowText"}, {cl3DLight, "cl3DLight"},
      {clNone, "clNone"},       {clDefault, "clDefault"},       {clMenuBar, "clMenuBar"},
      {0x00FF8000, "$00FF8000"}, {0x00000001, "$00000001"},     {clSystemColor | 25, "$FF000019"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ColorToString(c.color), c.text);
    EXPECT_EQ(StringToColor(c.text), c.color) << c.text;
  }
  EXPECT_EQ(ColorToString(clSilver), "clSilver");  // clLtGray shares the value
  EXPECT_EQ(StringToColor("CLRED"), clRed);
  // Decimal text may be a signed 32-bit number: 16777216 - 16777211 = 5, so this is the bit
  // pattern 0xFF000005, the system colour with index 5.
  EXPECT_EQ(StringToColor("-16777211"), clWindow);
  EXPECT_EQ(StringToColor("0x0000FF00"), clLime);
  // 16711680 is 0xFF0000. Blue sits in the high byte of the three, so this is blue and not red.
  EXPECT_EQ(StringToColor("16711680"), clBlue);
  TColor c = 0;
  EXPECT_FALSE(IdentToColor("clPink", c));
  // An unknown name is tried as a number in the end, so the error speaks of an integer. FAIL
  // covers the case where nothing is thrown.
  try {
    StringToColor("clPink");
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "'clPink' is not a valid integer value");
  }
}

TEST(Color, SystemColoursResolveToRgb) {
  struct Case {
    TColor color;
    TColor rgb;
  };
  // The RGB column is written blue, green, red: 0xD77800 has blue D7, green 78 and red 00. A
  // system index without an entry, such as 200, resolves to black, while plain colours and clNone
  // pass through unchanged.
  const Case cases[] = {
      {clWindow, 0xFFFFFF},     {clWindowText, 0x000000}, {clBtnFace, 0xF0F0F0},
      {clHighlight, 0xD77800},  {clHighlightText, 0xFFFFFF}, {cl3DLight, 0xE3E3E3},
      {clInfoBk, 0xE1FFFF},     {clBtnShadow, 0xA0A0A0}, {clSystemColor | 200, 0},
      {clRed, clRed},           {0x123456, 0x123456},    {clNone, clNone},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorToRGB(c.color), c.rgb) << ColorToString(c.color);
  EXPECT_EQ(RGB(0x12, 0x34, 0x56), 0x563412);
  EXPECT_EQ(GetBValue(0x563412), 0x56);
}

// ---- Fonts ---------------------------------------------------------------------------------

TEST(Font, DefaultsSizeAndHeight) {
  TFont f;
  EXPECT_EQ(f.Name(), "MS Sans Serif");
  EXPECT_EQ(f.Size(), 8);
  // Height is the negated size in pixels at 96 dots per inch, with 72 points to the inch: 8 * 96 /
  // 72 = 10.67, rounded to 11.
  EXPECT_EQ(f.Height(), -11);
  EXPECT_EQ(f.Color(), clWindowText);
  EXPECT_EQ(f.Charset(), DEFAULT_CHARSET);
  EXPECT_EQ(f.Pitch(), fpDefault);
  EXPECT_TRUE(f.Style().Empty());
  struct Case {
    int size, height;
  };
  // Size must survive the trip through the rounded height: 10 points give 13.33, stored as -13,
  // and 13 * 72 / 96 = 9.75 rounds back to 10.
  for (const Case c : {Case{10, -13}, Case{12, -16}, Case{9, -12}, Case{72, -96}}) {
    f.SetSize(c.size);
    EXPECT_EQ(f.Height(), c.height) << c.size;
    EXPECT_EQ(f.Size(), c.size);
  }
  f.SetHeight(20);  // a positive height includes the leading: a negative size, as the host gives
  EXPECT_EQ(f.Size(), -15);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);  // halves away from zero
}

TEST(Font, AssignEqualityAndChange) {
  TFont a, b;
  int changes = 0;
  // The handler holds references to b and changes, both locals that live until the test ends. The
  // count shows how many events each step raises.
  b.OnChange = [&](TObject* sender) {
    EXPECT_EQ(sender, &b);
    ++changes;
  };
  a.SetName("Arial");
  a.SetSize(11);
  a.SetColor(clRed);
  a.SetStyle({fsBold, fsUnderline});
  a.SetCharset(EASTEUROPE_CHARSET);
  a.SetPitch(fpFixed);
  EXPECT_FALSE(a == b);
  // Assign copies six differing properties yet must raise a single event, not one for each
  // property.
  b.Assign(a);
  EXPECT_TRUE(a == b);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Style().ToBits(), 5u);  // 1 bold + 4 underline

  b.SetColor(clRed);  // unchanged value: no event
  EXPECT_EQ(changes, 1);
  b.SetStyle({fsBold});
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(a == b);

  // Assigning an object of an unrelated class is a conversion error, not a silent no-op.
  TBitmap notAFont;
  EXPECT_THROW(b.Assign(notAFont), EConvertError);
}

TEST(Font, PublishedProperties) {
  TFont f;
  SetPropText(f, "Name", "Courier New");
  SetPropText(f, "Size", "12");
  // The set is given out of order on purpose: reading it back below lists the members in
  // enumeration order, bold before italic.
  SetPropText(f, "Style", "[fsItalic,fsBold]");
  SetPropText(f, "Color", "clNavy");
  SetPropText(f, "Pitch", "fpFixed");
  EXPECT_EQ(f.Name(), "Courier New");
  EXPECT_EQ(f.Height(), -16);
  EXPECT_EQ(f.Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(GetPropText(f, "Style"), "[fsBold,fsItalic]");
  EXPECT_EQ(GetPropText(f, "Color"), "clNavy");
  EXPECT_EQ(f.Pitch(), fpFixed);
  // 256 is one more than a byte can hold. The value must be rejected rather than wrapped to 0.
  EXPECT_THROW(SetPropText(f, "Charset", "256"), EPropertyError);
}

// ---- Fixtures: pictures made byte by byte, independent of our encoders ---------------------

void Put16(std::string& s, unsigned v) {
  // Low byte first, as BMP, ICO and metafile headers need. Higher bits of v are dropped.
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32(std::string& s, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// PNG stores its lengths, dimensions and checksums high byte first, unlike the other formats here.
void Put32BE(std::string& s, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

TBytes ToBytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

// The colour of pixel (x, y) in the test pattern.
TColor Pattern(int x, int y) { return RGB(static_cast<std::uint8_t>(40 * x), static_cast<std::uint8_t>(70 * y), 200); }

// An RGB PNG of the pattern: signature, IHDR, one zlib IDAT, IEND.
std::string MakePng(int w, int h) {
  // The uncompressed image data: one filter byte and then three bytes a pixel for each row, so 5 x
  // 3 gives 3 * (1 + 15) = 48 bytes.
  std::string raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < w; ++x) {
      TColor c = Pattern(x, y);
      raw += static_cast<char>(GetRValue(c));
      raw += static_cast<char>(GetGValue(c));
      raw += static_cast<char>(GetBValue(c));
    }
  }
  // compress takes the buffer capacity in zlen and replaces it with the length written. The resize
  // afterwards cuts off the unused tail, which would otherwise end up inside the IDAT chunk.
  uLongf zlen = compressBound(raw.size());
  std::string z(zlen, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &zlen, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  z.resize(zlen);
  // The length counts the data alone, but the CRC covers the four type letters and the data.
  // Mixing up the two ranges gives a chunk that decoders may reject.
  auto chunk = [](std::string& out, const char* type, const std::string& data) {
    Put32BE(out, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Put32BE(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  };
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32BE(ihdr, w);
  Put32BE(ihdr, h);
  // The explicit length keeps the zero bytes, at which a plain C string would end. They select the
  // standard compression, filtering and no interlacing.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", z);
  chunk(png, "IEND", "");
  return png;
}

// A bottom-up 24-bit BMP of the pattern, rows padded to four bytes.
std::string MakeBmp(int w, int h) {
  // Rounds the row up to a multiple of four: 5 pixels take 15 bytes and become 16, 7 pixels take
  // 21 and become 24.
  int stride = (w * 3 + 3) / 4 * 4;
  std::string s = "BM";
  // 54 is the 14-byte file header plus the 40-byte info header, so it is also the offset of the
  // pixels written below.
  Put32(s, 54 + stride * h);
  Put32(s, 0);
  Put32(s, 54);
  Put32(s, 40);
  Put32(s, w);
  Put32(s, h);
  Put16(s, 1);
  Put16(s, 24);
  for (int i = 0; i < 6; ++i) Put32(s, 0);
  // A positive height in the header means the last row comes first. Writing from the top would
  // turn the picture upside down.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) {
      TColor c = Pattern(x, y);
      s += static_cast<char>(GetBValue(c));
      s += static_cast<char>(GetGValue(c));
      s += static_cast<char>(GetRValue(c));
    }
    s.append(stride - w * 3, '\0');
  }
  return s;
}

// A failed ASSERT leaves this helper but not the calling test. Checking the size first keeps the
// loop from asking for pixels outside the bitmap. Pattern casts to a byte, so colours start to
// repeat their range from x = 7 (280 becomes 24); the pictures used here stay below that.
void ExpectPattern(const TBitmap& b, int w, int h) {
  ASSERT_EQ(b.Width(), w);
  ASSERT_EQ(b.Height(), h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(b.Pixel(x, y), Pattern(x, y)) << x << "," << y;
}

TEST(Picture, LoadsPngAndBmpMadeByHand) {
  struct Case {
    std::string bytes;
    TImageFormat format;
    TGraphicKind kind;
  };
  const Case cases[] = {
      {MakePng(5, 3), ifPNG, gkOther},
      {MakeBmp(5, 3), ifBMP, gkBitmap},  // 15 bytes a row: padding in the file
  };
  for (const auto& c : cases) {
    TPicture pic;
    pic.LoadFromBytes(ToBytes(c.bytes));
    EXPECT_EQ(pic.Format(), c.format);
    EXPECT_EQ(pic.Kind(), c.kind);
    EXPECT_EQ(pic.Width(), 5);
    EXPECT_EQ(pic.Height(), 3);
    // The picture keeps the bytes it was loaded from, so saving need not encode again.
    EXPECT_EQ(pic.OriginalBytes(), ToBytes(c.bytes));
    ExpectPattern(pic.ToBitmap(), 5, 3);
  }
}

TEST(Picture, SavesPngAndBmpThatReadBack) {
  TBitmap src(7, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 7; ++x) src.SetPixel(x, y, Pattern(x, y));
  TBytes png = src.SaveToPng();
  TBytes bmp = src.SaveToBmp();
  ASSERT_EQ(DetectImageFormat(png.data(), png.size()), ifPNG);
  ASSERT_EQ(DetectImageFormat(bmp.data(), bmp.size()), ifBMP);
  EXPECT_EQ(bmp.size(), 54u + 24u * 4u);  // 21 bytes a row padded to 24
  // The same bytes as the hand-made file, apart from the image size and resolution fields.
  TBytes ref = ToBytes(MakeBmp(7, 4));
  // Must be an ASSERT: the std::equal calls below read as many bytes from ref as bmp has.
  ASSERT_EQ(ref.size(), bmp.size());
  EXPECT_TRUE(std::equal(bmp.begin(), bmp.begin() + 34, ref.begin()));
  EXPECT_TRUE(std::equal(bmp.begin() + 54, bmp.end(), ref.begin() + 54));
  for (const TBytes* bytes : {&png, &bmp}) {
    TPicture pic;
    pic.LoadFromBytes(*bytes);
    ExpectPattern(pic.ToBitmap(), 7, 4);
    EXPECT_TRUE(pic.ToBitmap() == src);
  }

  // Through a file and a stream.
  std::string path = CreateUniqueTempFile("DVLpic", ".png");
  TPicture pic;
  pic.LoadFromBytes(png);
  pic.SaveToFile(path);
  TPicture again;
  again.LoadFromFile(path);
  // The file can go before the checks, since the loaded picture holds its own copy of the bytes.
  DeleteFile(path);
  EXPECT_EQ(again.OriginalBytes(), png);
  TMemoryStream m;
  TBitmap fromPicture;
  fromPicture.Assign(again);
  fromPicture.SaveToStream(m);
  // Saving leaves the position at the end of the stream, so it has to go back to the start before
  // reading.
  m.SetPosition(0);
  TBitmap viaStream;
  viaStream.LoadFromStream(m);
  EXPECT_TRUE(viaStream == src);
}

TEST(Picture, GifJpegAndIcons) {
  // A 1x1 GIF whose only palette entry is red.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
                        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                        35);
  // One picture object takes each input in turn, so every load must fully replace the format and
  // pixels of the one before.
  TPicture pic;
  pic.LoadFromBytes(ToBytes(gif));
  EXPECT_EQ(pic.Format(), ifGIF);
  EXPECT_EQ(pic.ToBitmap().Pixel(0, 0), clRed);

  // A flat JPEG decodes close to its colour.
  std::vector<std::uint8_t> rgb(16 * 8 * 3);
  for (std::size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 0, rgb[i + 1] = 128, rgb[i + 2] = 255;
  std::string jpeg;
  // The writer may deliver the file in several pieces, so the callback appends. A lambda without
  // captures is needed to convert to a C function pointer, and the string therefore travels
  // through ctx.
  stbi_write_jpg_to_func([](void* ctx, void* d, int n) { static_cast<std::string*>(ctx)->append(static_cast<char*>(d), n); },
                         &jpeg, 16, 8, 3, rgb.data(), 95);
  pic.LoadFromBytes(ToBytes(jpeg));
  EXPECT_EQ(pic.Format(), ifJPEG);
  EXPECT_EQ(pic.Kind(), gkOther);
  TColor c = pic.ToBitmap().Pixel(8, 4);
  // JPEG is lossy, so each channel may be off by up to 3.
  EXPECT_NEAR(GetRValue(c), 0, 3);
  EXPECT_NEAR(GetGValue(c), 128, 3);
  EXPECT_NEAR(GetBValue(c), 255, 3);

  // An icon with a 1x1 DIB entry (24 bits, AND mask) and a larger 5x3 PNG entry: the
  // larger one wins.
  std::string dib;
  Put32(dib, 40);
  Put32(dib, 2);
  Put32(dib, 4);  // colour rows and mask rows
  Put16(dib, 1);
  Put16(dib, 24);
  for (int i = 0; i < 6; ++i) Put32(dib, 0);
  // Two pixels take 6 bytes, padded to 8. Each pixel is blue, green, red, so 00 00 FF is red.
  dib += std::string("\x00\x00\xFF\x00\xFF\x00\x00\x00", 8);  // bottom row: red, green
  dib += std::string("\xFF\x00\x00\x00\x00\x00\x00\x00", 8);  // top row: blue, black
  dib += std::string("\x00\x00\x00\x00", 4);                  // mask bottom row: opaque
  // The mask has one bit a pixel, highest bit first, in rows padded to four bytes: 0x40 is
  // 01000000, which marks x = 1.
  dib += std::string("\x40\x00\x00\x00", 4);                  // mask top row: second pixel clear
  const std::string png = MakePng(5, 3);
  // Builds an icon file: a 6-byte header, a 16-byte entry for each image, then the image data in
  // the same order as the entries. With two images the first data starts at 6 + 32 = 38 and, as
  // the DIB has 64 bytes, the second at 102.
  auto icon = [](const std::vector<std::pair<int, std::string>>& images) {
    std::string s;
    Put16(s, 0);
    Put16(s, 1);
    Put16(s, static_cast<unsigned>(images.size()));
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const auto& [size, data] : images) {
      s += static_cast<char>(size);
      // The height repeats the width, so the 5 x 3 PNG is listed as 5 x 5. The loaded picture must
      // take its size from the PNG itself.
      s += static_cast<char>(size);
      s += std::string("\0\0\1\0\x18\0", 6);
      Put32(s, static_cast<std::uint32_t>(data.size()));
      Put32(s, offset);
      offset += static_cast<std::uint32_t>(data.size());
    }
    for (const auto& image : images) s += image.second;
    return s;
  };
  // The larger image stands second, so a loader that simply took the first entry would fail here.
  pic.LoadFromBytes(ToBytes(icon({{2, dib}, {5, png}})));
  EXPECT_EQ(pic.Format(), ifICO);
  EXPECT_EQ(pic.Kind(), gkIcon);
  ExpectPattern(pic.ToBitmap(), 5, 3);

  pic.LoadFromBytes(ToBytes(icon({{2, dib}})));
  const TBitmap& b = pic.ToBitmap();
  ASSERT_EQ(b.Width(), 2);
  ASSERT_EQ(b.Height(), 2);
  EXPECT_EQ(b.Pixel(0, 0), clBlue);
  // The stored colour of this pixel is black, so white proves that the mask was applied.
  EXPECT_EQ(b.Pixel(1, 0), clWhite);  // masked out: the white background
  EXPECT_EQ(b.Pixel(0, 1), clRed);
  EXPECT_EQ(b.Pixel(1, 1), clLime);
}

TEST(Picture, MetafilesAreKeptAsBytes) {
  std::string emf;
  Put32(emf, 1);   // EMR_HEADER
  Put32(emf, 88);  // record size
  // The bounds are inclusive, so 0 to 95 and 0 to 47 mean 96 x 48 pixels. The frame agrees: 25.4
  // mm is one inch, or 96 pixels.
  for (int v : {0, 0, 95, 47}) Put32(emf, v);      // bounds (pixels)
  for (int v : {0, 0, 2540, 1270}) Put32(emf, v);  // frame: 25.4 mm x 12.7 mm
  Put32(emf, 0x464D4520);                          // " EMF"
  emf.resize(88, '\0');

  std::string wmf;
  Put32(wmf, 0x9AC6CDD7);
  Put16(wmf, 0);
  // The box is measured in units of 1/1440 inch, as given next: 2880 / 1440 = 2 inches, or 192
  // pixels at 96 to the inch, and 720 gives 48.
  for (int v : {0, 0, 2880, 720}) Put16(wmf, v);  // 2 x 0.5 inches
  Put16(wmf, 1440);
  Put32(wmf, 0);
  Put16(wmf, 0);
  Put16(wmf, 1), Put16(wmf, 9), Put16(wmf, 0x0300);
  // 22 bytes of placement header plus the 18-byte metafile header, whose length is the 9 words
  // given above.
  wmf.resize(40, '\0');

  struct Case {
    std::string bytes;
    TImageFormat format;
    int w, h;
  };
  for (const auto& c : {Case{emf, ifEMF, 96, 48}, Case{wmf, ifWMF, 192, 48}}) {
    TPicture pic;
    pic.LoadFromBytes(ToBytes(c.bytes));
    EXPECT_EQ(pic.Format(), c.format);
    EXPECT_EQ(pic.Kind(), gkMetafile);
    EXPECT_EQ(pic.Width(), c.w);
    EXPECT_EQ(pic.Height(), c.h);
    // Size and bytes are available for a metafile, but it is not turned into pixels.
    EXPECT_THROW(pic.ToBitmap(), EInvalidGraphic);
    TStringStream out;
    pic.SaveToStream(out);
    EXPECT_EQ(out.DataString(), c.bytes);
    TPicture copy;
    copy.Assign(pic);
    EXPECT_EQ(copy.Format(), c.format);
    EXPECT_EQ(copy.OriginalBytes(), pic.OriginalBytes());
  }
}

TEST(Picture, BadInputIsRefusedAndLeavesThePictureAlone) {
  TPicture pic;
  pic.LoadFromBytes(ToBytes(MakeBmp(2, 2)));
  std::string png = MakePng(4, 4);
  struct Case {
    std::string bytes;
    const char* message;
  };
  // The cut PNG keeps its signature and its 25-byte IHDR chunk and ends 7 bytes into IDAT, so it
  // is recognised and fails in decoding. The icon announces one image but ends before its
  // directory entry.
  const Case cases[] = {
      {"hello, world", "Unknown picture format"},
      {"", "Unknown picture format"},
      {png.substr(0, 40), "Cannot decode PNG picture"},
      {std::string("\0\0\1\0\1\0", 6), "Icon directory is truncated"},
  };
  for (const auto& c : cases) {
    try {
      pic.LoadFromBytes(ToBytes(c.bytes));
      // ADD_FAILURE does not leave the test, so the state checks below still run for this case.
      ADD_FAILURE() << c.message;
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    // The picture loaded at the start must survive each failed load, so a loader has to finish
    // decoding before it replaces anything.
    EXPECT_EQ(pic.Format(), ifBMP);
    EXPECT_EQ(pic.Width(), 2);
  }
  EXPECT_THROW(pic.LoadFromFile(GetTempDir() + "no-such-picture.png"), EFOpenError);

  TPicture empty;
  EXPECT_EQ(empty.Kind(), gkNone);
  EXPECT_THROW(empty.ToBitmap(), EInvalidGraphic);
  EXPECT_THROW(TBitmap().SaveToPng(), EInvalidGraphic);
}

TEST(Bitmap, SizeScanLinesAndAssign) {
  TBitmap b(3, 2);
  EXPECT_EQ(b.Pixel(2, 1), clWhite);  // new pixels are white
  b.SetPixel(1, 0, clWindowText);     // system colours resolve
  EXPECT_EQ(b.Pixel(1, 0), clBlack);
  // The pointer refers to the bitmap's own memory: what is written here shows up in Pixel at once.
  std::uint8_t* row = b.ScanLine(1);
  row[0] = 0x10, row[1] = 0x20, row[2] = 0x30;  // B, G, R
  EXPECT_EQ(b.Pixel(0, 1), RGB(0x30, 0x20, 0x10));
  EXPECT_THROW(b.ScanLine(2), EListError);
  EXPECT_THROW(b.Pixel(3, 0), EListError);
  // From 3 x 2 to 4 x 1: row 0 keeps its three pixels, row 1 is dropped and the new column is
  // white.
  b.SetSize(4, 1);  // keeps the overlap
  EXPECT_EQ(b.Pixel(1, 0), clBlack);
  EXPECT_EQ(b.Pixel(3, 0), clWhite);
  EXPECT_THROW(b.SetSize(-1, 2), EInvalidGraphic);

  TPicture pic;
  pic.Assign(b);
  EXPECT_EQ(pic.Kind(), gkBitmap);
  // A picture assigned from a bitmap has no source file, so its bytes are empty and saving has to
  // encode the pixels.
  EXPECT_TRUE(pic.OriginalBytes().empty());
  TStringStream out;
  pic.SaveToStream(out);  // a bitmap made in code saves as BMP
  EXPECT_EQ(out.DataString().substr(0, 2), "BM");
}

}  // namespace
}  // namespace dvl
