#pragma once

#include <string>
#include <string_view>

namespace launcher {

// A resource name as it stands in a URL path: each byte that may not stand there by RFC 3986
// (anything but letters, digits, "-._~", "!$&'()*+,;=", ":", "@" and "/") is written as "%"
// and two capital hexadecimal digits. "%" itself is encoded, so the name is taken literally;
// a name made of the bytes allowed keeps its URL unchanged.
std::string EncodeUrlPath(std::string_view name);

}  // namespace launcher
