/*
 * Builds small pieces of HTML from colours, font sizes, fonts and picture formats.
 * HtmlTextWithFont is where they meet: it nests the style tags around the text and asks the size
 * and colour helpers for their attributes, leaving out whatever they report as absent. The
 * functions share no state, so they can be called in any order.
 */
#include "writers/HtmlEncoder.h"

#include "core/Dvlutils.h"
#include "core/Exportds.h"

namespace dvl {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendHexByte(std::string& out, std::uint8_t b) {
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0x0F]);
}


}  // namespace


std::string HtmlColorAttribute(TColor Color, bool Background) {
  // These values are tested before ColorToRGB because they mean that no colour is set.
  if (Color == -1 || Color == clNone || Color == clDefault) return {};
  const TColor rgb = ColorToRGB(Color);
  std::string digits;
  AppendHexByte(digits, GetRValue(rgb));
  AppendHexByte(digits, GetGValue(rgb));
  AppendHexByte(digits, GetBValue(rgb));
  // Black is dropped for backgrounds too. A colour with parts 255, 128, 0 gives "#ff8000".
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
  // The name is escaped because it stands inside a quoted attribute, while Text is not.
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
