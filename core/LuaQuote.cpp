#include "core/LuaQuote.h"

std::string LuaQuote(const std::string& text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // Decimal escapes take up to three digits: always write three, so
          // a digit after it is not swallowed.
          char escape[5];
          escape[0] = '\\';
          escape[1] = static_cast<char>('0' + c / 100);
          escape[2] = static_cast<char>('0' + c / 10 % 10);
          escape[3] = static_cast<char>('0' + c % 10);
          escape[4] = 0;
          quoted += escape;
        } else {
          quoted.push_back(static_cast<char>(c));
        }
    }
  }
  quoted.push_back('"');
  return quoted;
}
