#include "core/Tokenizer.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> allTokens(const std::string& text, const std::string& delimiters) {
  SetTokenText(text);
  std::vector<std::string> tokens;
  for (int guard = 0; guard < 100; ++guard) {
    std::string token = NextToken(delimiters);
    if (token.empty()) break;
    tokens.push_back(token);
  }
  return tokens;
}

}  // namespace

TEST(Tokenizer, SplitsOnDelimitersAndNeverReadsTheLastCharacter) {
  struct Case {
    std::string text;
    std::string delimiters;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"set x 5\r", " \r", {"set", "x", "5"}},
      {"set  x\r\r", " \r", {"set", "x"}},   // runs of delimiters are skipped
      {"set x 5", " \r", {"set", "x"}},      // the final character stays unread
      {"\"a b\" c\r", " \r", {"a b", "c"}},  // quoted token keeps its space
      {"\"a b\r", " \r", {"a b\r"}},         // unclosed quote ends at the text's end
      {"x", " ", {}},                        // one character: no tokens
      {"", " ", {}},
      {"name=value(1)\n", " =\n", {"name", "value(1)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(allTokens(c.text, c.delimiters), c.tokens) << c.text;
}

TEST(Tokenizer, CharactersAreReadOneByOneAndStopAtTheEnd) {
  SetTokenText("ab");
  EXPECT_EQ(PeekChar(), 'a');
  EXPECT_EQ(NextChar(), 'a');
  EXPECT_EQ(NextChar(), 'b');
  EXPECT_EQ(NextChar(), 0);
  EXPECT_EQ(PeekChar(), 0);
  EXPECT_EQ(gTokenPos, 3);
}
