// Minimal tokenizer over one global text and a 1-based read position: the
// console puts a command line (with its end marker) here and reads tokens.
#pragma once

#include <string>

extern std::string gTokenText;
extern int gTokenPos;  // 1-based index of the next character to read

void SetTokenText(const std::string& text);  // the text, position 1
char NextChar();                             // the character at the position, then advances; 0 at the end
char PeekChar();                             // 0 past the end
// The next token: a double-quoted run without its quotes, or characters up to
// a delimiter; the delimiters after it are skipped. The text's last character
// is never read, so command texts end with a delimiter.
std::string NextToken(const std::string& delimiters);
