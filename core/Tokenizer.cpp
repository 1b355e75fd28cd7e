/*
 * Cuts one shared text into tokens, with gTokenPos as the state that carries over between calls
 * until SetTokenText resets it.
 */
#include "core/Tokenizer.h"

std::string gTokenText;
int gTokenPos = 1;

namespace {

int textLength() {
  return static_cast<int>(gTokenText.size());
}
bool atEnd() {
  return gTokenPos < 1 || gTokenPos > textLength();
}
bool isDelimiter(char c, const std::string& delimiters) {
  return delimiters.find(c) != std::string::npos;
}

}  // namespace

void SetTokenText(const std::string& text) {
  gTokenText = text;
  gTokenPos = 1;
}

char NextChar() {
  if (atEnd()) return 0;
  return gTokenText[static_cast<size_t>(gTokenPos++ - 1)];
}

char PeekChar() {
  return atEnd() ? 0 : gTokenText[static_cast<size_t>(gTokenPos - 1)];
}

// With "a b;" and the delimiters " ;", the calls give "a" (position 3), "b" (position 5), then "".
std::string NextToken(const std::string& delimiters) {
  std::string token;
  if (gTokenPos >= textLength() || textLength() == 1) return token;
  if (PeekChar() == '"') {
    NextChar();
    while (!atEnd()) {
      char c = NextChar();
      if (c == '"') break;
      token += c;
    }
  } else {
    // The first character is taken untested, so a leading delimiter becomes part of the token.
    token += NextChar();
    while (!atEnd() && !isDelimiter(PeekChar(), delimiters)) token += NextChar();
  }
  while (!atEnd() && isDelimiter(PeekChar(), delimiters)) ++gTokenPos;
  return token;
}
