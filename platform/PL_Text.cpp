/*
 * Converts between UTF-16 and UTF-8 in one pass each way. A lone surrogate, a stray byte or a
 * sequence cut short becomes U+FFFD and the scan goes on, so neither direction reports an error.
 */
#include "platform/PL_Text.h"

#include <cstdint>

namespace platform {

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    else if (code >= 0xD800 && code < 0xE000)
      code = 0xFFFD;  // a lone surrogate
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      // U+00E9 splits into 3 and 0x29, giving the bytes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits tell the sequence's length; 0 marks a byte that cannot start one.
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    uint32_t code = 0xFFFD;
    if (length == 1) {
      code = lead;
    } else if (length > 1 && i + length <= text.size()) {
      // Keeps the lead's own bits: 0xE2 0x82 0xAC starts with 2 and grows to 0x82, then 0x20AC.
      code = lead & (0x7F >> length);
      for (size_t k = 1; k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) {
          code = 0xFFFD;
          // Stops before the byte that does not belong, so it is read again as a lead: 0xC3 0x41
          // gives U+FFFD and "A".
          length = k;
          break;
        }
        code = (code << 6) | (next & 0x3F);
      }
    } else {
      length = 1;  // a stray byte stands for itself as a replacement
    }
    i += length;
    if (code >= 0x10000) {
      code -= 0x10000;
      // 0x1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

}  // namespace platform
