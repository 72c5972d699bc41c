#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace launcher {

// A resource name as it stands in a URL path: each byte that may not stand there by RFC 3986
// (anything but letters, digits, "-._~", "!$&'()*+,;=", ":", "@" and "/") is written as "%"
// and two capital hexadecimal digits. "%" itself is encoded, so the name is taken literally;
// a name made of the bytes allowed keeps its URL unchanged.
std::string EncodeUrlPath(std::string_view name);

// Text that holds an address (a URL, or an HTTP request line) as a log or a window may show
// it: the value of every parameter of its query but those named in kept is replaced by "***",
// since a game address carries the player's login ticket there. The query ends at a blank or
// "#"; the rest stays as it is.
std::string MaskQueryValues(std::string_view text,
                            std::initializer_list<std::string_view> kept = {});

}  // namespace launcher
