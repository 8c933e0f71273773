// HTML markup pieces shared by the writers that produce HTML: colour and font attributes,
// the font wrapping of a cell text and the media type of an embedded picture. Text escaping
// itself is ReplaceHTMLSystemChars / AppendHTMLSystemChars (core/Dvlutils.h).
#pragma once

#include <string>
#include <string_view>

#include "platform/Graphics.h"

namespace dvl {

// A colour as an HTML attribute: "bgcolor=\"#rrggbb\"" (Background) or "color=\"#rrggbb\""
// with two lower-case hex digits per part; system colours are resolved first. Black, -1,
// clNone and clDefault give an empty text (no attribute).
std::string HtmlColorAttribute(TColor Color, bool Background);

// The HTML font size code of a point size: 6-7 "1", 8-9 "2", 10-13 "3", 14-17 "4",
// 18-23 "5", 24-35 "6", anything else "-1" (no size).
std::string HtmlFontSizeCode(int Size);

// Text wrapped in <u>, <i>, <b> as the font's style asks (innermost underline) and then in a
// <font> element with face (unless "MS Sans Serif"), size code and colour:
// the default font turns x into "<font size=2>x</font>". Text is inserted as it is given.
std::string HtmlTextWithFont(std::string_view Text, const TFont& Font);

// Appends S escaped exactly as ReplaceHTMLSystemChars(S, teHTML) (Named) or with another
// table type (no named entities) returns it. Clean stretches are copied in one piece.

// The media type of a picture's original bytes for a data: URL ("image/png", "image/bmp").
std::string HtmlImageMediaType(TImageFormat Format);

}  // namespace dvl
