#pragma once
#include <string>
#include <string_view>

// Text crosses component boundaries as UTF-16 and is held inside as UTF-8, the code page of
// this platform. Malformed input becomes U+FFFD.
namespace com {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);

}  // namespace com
