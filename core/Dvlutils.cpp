/*
 * Turns UTF-8 cell text and a few other values into the strings that exports are made of, keeping
 * no state between calls. Padding measures text in code points through one helper, so a width is
 * not a byte count here. The encoders map text to a code page and, for EBCDIC, map the resulting
 * bytes once more; their results are byte strings and must not go back into the UTF-8 routines.
 * Markup escaping looks each byte up in a table built at compile time and copies the stretches
 * between hits in one piece.
 */
#include "core/Dvlutils.h"

#include <array>

#include <algorithm>
#include <cstring>

#include "core/Dvlmime.h"
#include "core/Exportds.h"
#include "platform/Codepage.h"
#include "platform/DB.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Graphics.h"
#include "platform/Rtti.h"
#include "platform/StringList.h"
#include "platform/Streams.h"
#include "platform/Text.h"

namespace dvl {

// ----------------------------------------------------------------------------- padding

namespace {

std::string Blanks(std::size_t n) { return std::string(n, ' '); }

// Width is tested for being positive before the cast, since a negative int would become a huge
// unsigned count of blanks. A text of 3 characters that takes 4 bytes, in Width 5, yields 2.
std::size_t Missing(std::string_view S, int Width) {
  const std::size_t len = Utf8Length(S);
  return Width > 0 && static_cast<std::size_t>(Width) > len ? static_cast<std::size_t>(Width) - len : 0;
}

}  // namespace

std::string PadLSpace(std::string_view S, int Width) {
  std::string out = Blanks(Missing(S, Width));
  out += S;
  return out;
}

std::string PadRSpace(std::string_view S, int Width) {
  std::string out(S);
  out.append(Missing(S, Width), ' ');
  return out;
}

std::string PadCSpace(std::string_view S, int Width) {
  // A blank right-aligned in N characters on each side: "%*s" with an argument of one blank
  // always prints at least that blank.
  const long long len = static_cast<long long>(Utf8Length(S));
  // The arithmetic is signed so that text longer than Width gives a negative value, which max
  // lifts to 1. Length 4 in Width 9 gives 5 / 2 = 2 and a result of 8 characters; length 12 in
  // Width 10 gives 14, so callers cannot count on exactly Width.
  const long long n = std::max<long long>(1, (static_cast<long long>(Width) - len) / 2);
  std::string out = Blanks(static_cast<std::size_t>(n));
  out += S;
  out.append(static_cast<std::size_t>(n), ' ');
  return out;
}

std::string AddZeros(std::string_view S, int Len, bool AtStart) {
  const std::size_t missing = Missing(S, Len);
  std::string out;
  out.reserve(S.size() + missing);
  if (AtStart) out.append(missing, '0');
  out += S;
  if (!AtStart) out.append(missing, '0');
  return out;
}

// ----------------------------------------------------------------------------- character sets

std::string UECode(bool Convert, std::string_view S, int* Unmappable) {
  if (!Convert) return {};
  return Utf8ToCodePage(S, OemCodePage(), Unmappable);
}

std::string EBCDICCode(std::string_view S, int* Unmappable) {
  std::string out = Utf8ToCodePage(S, AnsiCodePage(), Unmappable);
  // The table is indexed by the code page byte, so the conversion has to come first. Without the
  // unsigned cast, bytes from 0x80 up could index before the table's start.
  for (char& c : out) c = static_cast<char>(ASCII2EBCDIC[static_cast<unsigned char>(c)]);
  return out;
}

std::string TextInByteCharacterSet(std::string_view S, TCharacterSet CharacterSet, int* Unmappable) {
  switch (CharacterSet) {
    case csANSI_WINDOWS: return Utf8ToCodePage(S, AnsiCodePage(), Unmappable);
    case csASCII_MSDOS: return UECode(true, S, Unmappable);
    case csEBCDIC: return EBCDICCode(S, Unmappable);
    default: return std::string(S);
  }
}

std::string DVLUtf8Encode(std::string_view S) { return RepairUtf8(S); }

std::string DVLUtf8Encode(std::u16string_view S) { return Utf16ToUtf8(S); }

void WriteBOMToStream(TStream* Stream, TCharacterSet CharacterSet) {
  if (Stream == nullptr) return;
  if (CharacterSet == csUTF8) Stream->WriteBuffer("\xEF\xBB\xBF", 3);
  else if (CharacterSet == csUnicode) Stream->WriteBuffer("\xFF\xFE", 2);
}

// ----------------------------------------------------------------------------- markup

namespace {

// Bytes that the markup escaping rewrites or must look at: the six markup characters, the
// control characters other than Tab, LF and CR, and the lead byte C2 of the signs.
constexpr auto kMarkupSpecial = [] {
  // Other bytes from 0x80 up stay false, so multi-byte characters pass through whole. C2 is only a
  // lead byte in valid UTF-8, which is why testing single bytes cannot hit the middle of a
  // character.
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = c != '\t' && c != '\n' && c != '\r';
  for (const unsigned char c : {'"', '%', '&', '\'', '<', '>'}) table[c] = true;
  table[0xC2] = true;
  return table;
}();

}  // namespace

std::size_t AppendHTMLSystemChars(std::string& Out, std::string_view S, bool Named) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  const std::size_t n = S.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t controls = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(S[i]);
    if (!kMarkupSpecial[c]) continue;
    std::string_view entity;
    std::size_t used = 1;
    switch (c) {
      case '"': entity = "&quot;"; break;
      case '%': entity = "&#37;"; break;
      case '&': entity = "&amp;"; break;
      case '\'': entity = "&apos;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case 0xC2: {
        // The degree, copyright, plus-minus and pilcrow signs are C2 B0, C2 A9, C2 B1, C2 B6.
        if (i + 1 >= n) break;
        const auto d = static_cast<unsigned char>(S[i + 1]);
        // Without Named, the last three signs leave entity empty, and the pair is then copied
        // unchanged with the next clean stretch.
        if (d == 0xB0) entity = "&#176;";
        else if (Named && d == 0xA9) entity = "&copy;";
        else if (Named && d == 0xB1) entity = "&plusmn;";
        else if (Named && d == 0xB6) entity = "&para;";
        used = 2;
        break;
      }
      default: {
        // This percent sign goes straight to Out and is not escaped again: byte 01 becomes "%01",
        // while the typed text "%01" becomes "&#37;01". The continue belongs to the for loop and
        // skips the entity code below the switch.
        const char code[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
        Out.append(S.data() + run, i - run);
        Out.append(code, 3);
        run = i + 1;
        ++controls;
        continue;
      }
    }
    if (entity.empty()) continue;  // a C2 that starts no sign stays
    Out.append(S.data() + run, i - run);
    Out.append(entity);
    // The loop's own ++i steps over one byte, so only the rest is added here. For "a<b", the hit
    // at i = 1 copies "a", adds "&lt;" and sets run to 2; the append after the loop then brings
    // "b".
    i += used - 1;
    run = i + 1;
  }
  Out.append(S.data() + run, n - run);
  return controls;
}

std::string ReplaceHTMLSystemChars(std::string_view S, TTableTypeExport TableType) {
  std::string out;
  out.reserve(S.size() + S.size() / 8);
  AppendHTMLSystemChars(out, S, TableType == teHTML || TableType == teXML);
  return out;
}

// ----------------------------------------------------------------------------- hexadecimal text

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string Translate(std::string_view S, bool Encode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (Encode) {
    out.reserve(S.size() * 2);
    for (char ch : S) {
      const unsigned char c = static_cast<unsigned char>(ch);
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    return out;
  }
  out.reserve(S.size() / 2);
  for (std::size_t i = 0; i + 1 < S.size(); i += 2) {
    const int hi = HexDigit(S[i]);
    const int lo = HexDigit(S[i + 1]);
    if (hi < 0 || lo < 0)
      throw EConvertError("'" + std::string(S.substr(i, 2)) + "' is not a valid hexadecimal code in \"" +
                          std::string(S) + "\"");
    out += static_cast<char>(hi * 16 + lo);
  }
  // The choice is made for the whole text, so one broken sequence makes every byte a Latin-1 code.
  // "E9" decodes to a lone E9, which is not valid UTF-8, and comes back as the two bytes C3 A9.
  if (IsValidUtf8(out)) return out;
  std::string latin1;
  latin1.reserve(out.size() * 2);
  for (char c : out) AppendUtf8(latin1, static_cast<unsigned char>(c));
  return latin1;
}

// ----------------------------------------------------------------------------- other routines

std::string GetXMLDateTime(TDateTime Value) {
  if (Value == 0) return {};
  std::uint16_t y, m, d, h, n, s, ms;
  DecodeDate(Value, y, m, d);
  DecodeTime(Value, h, n, s, ms);
  // Built digit by digit: the run's own date and time separators must not reach XML.
  char buf[21];
  auto put = [&buf](int pos, unsigned v, int digits) {
    for (int i = digits - 1; i >= 0; --i, v /= 10) buf[pos + i] = static_cast<char>('0' + v % 10);
  };
  // The template supplies the separators and put overwrites only digits, filling each field from
  // its right end: put(5, 7, 2) writes "07" at 5 and 6. No terminator is copied, hence the
  // explicit length 20 at the return. Milliseconds are decoded but not written.
  std::memcpy(buf, "0000-00-00T00:00:00Z", 20);
  put(0, y, 4);
  put(5, m, 2);
  put(8, d, 2);
  put(11, h, 2);
  put(14, n, 2);
  put(17, s, 2);
  return std::string(buf, 20);
}

std::string ReplaceTags(std::string_view S, std::string_view Tag, std::string_view Value) {
  // An empty Tag would be found at start again and again without advancing, so the loop would not
  // end. Searching S rather than out means that a Value containing Tag is not expanded again.
  if (Tag.empty() || Tag == Value) return std::string(S);
  std::string out;
  std::size_t start = 0;
  for (std::size_t pos; (pos = S.find(Tag, start)) != std::string_view::npos; start = pos + Tag.size()) {
    out.append(S, start, pos - start);
    out += Value;
  }
  out.append(S, start);
  return out;
}

std::string GetLoggedUserName() {
  std::string name = GetLoggedOnUserName();
  if (name.size() > 1024) name.resize(1024);
  return name;
}

namespace {

bool EndsIdentifier(unsigned char c) {
  if (c <= ' ') return true;
  return std::strchr("\"'(),./:;[]\\`{}", c) != nullptr;
}

}  // namespace

std::string TblName(TDataSet* DataSet) {
  if (DataSet == nullptr) return {};
  std::string name;
  if (const TPropInfo* info = GetPropInfo(*DataSet, "TableName"); info != nullptr && info->Kind == pkString)
    name = info->GetStr(*DataSet);
  if (name.empty()) {
    if (const TPropInfo* info = GetPropInfo(*DataSet, "SQL"); info != nullptr && info->Kind == pkStrings) {
      const std::string sql = info->GetStrings(*DataSet)->Text();
      // "from" is found in any case, as SQL keywords are written.
      if (const int at = Pos("FROM ", UpperCase(sql)); at > 0) {
        // Pos counts from 1, and 5 is the length of "FROM ". In "select id from Orders" it gives
        // 11, so i becomes 15, the "O". The position comes from the upper-cased copy, so the text
        // before it must have the same length in both.
        std::size_t i = static_cast<std::size_t>(at - 1) + 5;
        const std::size_t begin = i;
        while (i < sql.size() && !EndsIdentifier(static_cast<unsigned char>(sql[i]))) ++i;
        name = sql.substr(begin, i - begin);
      }
    }
  }
  if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return name;
}

std::string GetFileNameByGraphic(std::string_view FileName, int Index, const TPicture* Picture) {
  const char* ext = ".bmp";
  if (Picture != nullptr) {
    switch (Picture->Kind()) {
      case gkMetafile: ext = Picture->Format() == ifEMF ? ".emf" : ".wmf"; break;
      case gkIcon: ext = ".ico"; break;
      default: break;
    }
  }
  // No file is created on this path, so Index has to differ between the pictures of one folder. An
  // icon with Index 3 is named "img3.ico".
  if (!FileName.empty()) return ExtractFilePath(FileName) + "img" + std::to_string(Index) + ext;
  return CreateUniqueTempFile("DVL", ext);
}

}  // namespace dvl
