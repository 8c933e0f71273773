// The built-in page of the HTML writer, used when HTMLPattern is empty. The data tables go
// in front of the closing body tag. {charset}, {generator} and {title} are replaced when a
// page is started.
#pragma once

#include <string_view>

namespace dvl {

inline constexpr std::string_view kHTMLDefaultPage =
    "<html>\r\n"
    "<head>\r\n"
    "<meta http-equiv=\"Content-Type\"\r\n"
    "content=\"text/html; {charset}\">\r\n"
    "<meta name=\"GENERATOR\" content=\"{generator}\">\r\n"
    "<title>{title}</title>\r\n"
    "</head>\r\n"
    "\r\n"
    "<body bgcolor=\"#FFFFFF\">\r\n"
    "</body>\r\n"
    "</html>";

}  // namespace dvl
