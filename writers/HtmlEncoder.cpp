#include "writers/HtmlEncoder.h"

#include <array>

#include "core/Dvlutils.h"
#include "core/Exportds.h"

namespace dvl {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t b) {
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0x0F]);
}

// Bytes that the markup escaping rewrites or must look at: the six markup characters, the
// control characters other than Tab, LF and CR, and the lead byte C2 of the signs.
constexpr auto kMarkupSpecial = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[static_cast<std::size_t>(c)] = c != '\t' && c != '\n' && c != '\r';
  for (const unsigned char c : {'"', '%', '&', '\'', '<', '>'}) table[c] = true;
  table[0xC2] = true;
  return table;
}();

}  // namespace

void AppendMarkupEscaped(std::string& Out, std::string_view S, bool Named) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  const std::size_t n = S.size();
  std::size_t run = 0;  // start of the bytes not yet copied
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
        if (d == 0xB0) entity = "&#176;";
        else if (Named && d == 0xA9) entity = "&copy;";
        else if (Named && d == 0xB1) entity = "&plusmn;";
        else if (Named && d == 0xB6) entity = "&para;";
        used = 2;
        break;
      }
      default: {
        const char code[3] = {'%', kUpperHex[c >> 4], kUpperHex[c & 15]};
        Out.append(S.data() + run, i - run);
        Out.append(code, 3);
        run = i + 1;
        continue;
      }
    }
    if (entity.empty()) continue;  // a C2 that starts no sign stays
    Out.append(S.data() + run, i - run);
    Out.append(entity);
    i += used - 1;
    run = i + 1;
  }
  Out.append(S.data() + run, n - run);
}

std::string HtmlColorAttribute(TColor Color, bool Background) {
  if (Color == -1 || Color == clNone || Color == clDefault) return {};
  const TColor rgb = ColorToRGB(Color);
  std::string digits;
  AppendHexByte(digits, GetRValue(rgb));
  AppendHexByte(digits, GetGValue(rgb));
  AppendHexByte(digits, GetBValue(rgb));
  if (digits == "000000") return {};
  return std::string(Background ? "bg" : "") + "color=\"#" + digits + "\"";
}

std::string HtmlFontSizeCode(int Size) {
  if (Size >= 6 && Size <= 7) return "1";
  if (Size >= 8 && Size <= 9) return "2";
  if (Size >= 10 && Size <= 13) return "3";
  if (Size >= 14 && Size <= 17) return "4";
  if (Size >= 18 && Size <= 23) return "5";
  if (Size >= 24 && Size <= 35) return "6";
  return "-1";
}

std::string HtmlTextWithFont(std::string_view Text, const TFont& Font) {
  std::string inner(Text);
  const TFontStyles style = Font.Style();
  if (style.Contains(fsUnderline)) inner = "<u>" + inner + "</u>";
  if (style.Contains(fsItalic)) inner = "<i>" + inner + "</i>";
  if (style.Contains(fsBold)) inner = "<b>" + inner + "</b>";
  std::string out = "<font ";
  if (Font.Name() != "MS Sans Serif") out += "face=\"" + ReplaceHTMLSystemChars(Font.Name(), teHTML) + "\" ";
  const std::string size = HtmlFontSizeCode(Font.Size());
  if (size != "-1") out += "size=" + size;
  const std::string color = HtmlColorAttribute(Font.Color(), false);
  if (!color.empty()) out += " " + color;
  out += ">";
  out += inner;
  out += "</font>";
  return out;
}

std::string HtmlImageMediaType(TImageFormat Format) {
  switch (Format) {
    case ifPNG: return "image/png";
    case ifJPEG: return "image/jpeg";
    case ifGIF: return "image/gif";
    case ifICO: return "image/x-icon";
    case ifWMF: return "image/wmf";
    case ifEMF: return "image/emf";
    default: return "image/bmp";
  }
}

}  // namespace dvl
