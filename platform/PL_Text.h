// Text encodings: the engine's 8-bit texts are UTF-8; reference files and
// the video library's wide names are UTF-16.
#pragma once

#include <string>

namespace platform {

std::string Utf16ToUtf8(const std::u16string& text);  // a lone surrogate becomes U+FFFD
std::u16string Utf8ToUtf16(const std::string& text);  // a malformed byte becomes U+FFFD

}  // namespace platform
