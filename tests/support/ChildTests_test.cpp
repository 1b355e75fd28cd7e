#include "tests/support/ChildTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// A test file's shapes: children started in the test, through helpers two
// deep, through a fixture; markers only in a comment or a string (with
// braces that are no code) start none.
constexpr const char* kSource = R"source(#include "tests/support/GameFolder.h"
#define STARTS(x) EXPECT_EXIT(x, ::testing::ExitedWithCode(0), "")

namespace {

void runChild(const std::string& folder) { Start(folder); }
void runAndRead(const std::string& folder) {
  EXPECT_EXIT(runChild(folder), ::testing::ExitedWithCode(0), "");
}
void readOnly() { Read("{"); }

TEST(Files, StaysInProcess) {
  // EXPECT_EXIT would start a child here
  const char* script = R"lua(t = { EXPECT_EXIT = 1 } })lua";
  EXPECT_TRUE(Run(script, '{'));
}

TEST(Files,
     StartsChildThroughTwoHelpers) {
  runAndRead("/tmp");
}

TEST(Files, StartsChildItself) { EXPECT_DEATH(Crash(), ""); }

class Shots : public ::testing::Test {
 protected:
  void SetUp() override { vesk_test::ChildGameFolder folder(1, 2, "x"); }
};

}  // namespace

TEST_F(Shots, StartsChildThroughItsFixture) {}

TEST(Files, ReadsOnly) { readOnly(); }
)source";

int lineOf(const std::string& text) {
  const std::string source = kSource;
  const size_t at = source.find(text);
  EXPECT_NE(at, std::string::npos) << text;
  return 1 + static_cast<int>(std::count(source.begin(), source.begin() + static_cast<long>(at), '\n'));
}

TEST(ChildTests, TestsThatStartAChildAreToldFromTheirSource) {
  const vesk_test::ChildTestLines lines(kSource);
  const struct {
    const char* test;
    bool child;
  } cases[] = {
      {"TEST(Files, StaysInProcess)", false},
      {"TEST(Files,\n", true},
      {"StartsChildThroughTwoHelpers", true},
      {"TEST(Files, StartsChildItself)", true},
      {"TEST_F(Shots, StartsChildThroughItsFixture)", true},
      {"TEST(Files, ReadsOnly)", false},
  };
  for (const auto& each : cases) EXPECT_EQ(lines.StartsChild(lineOf(each.test)), each.child) << each.test;
  // Lines outside any test's header belong to none.
  EXPECT_FALSE(lines.StartsChild(lineOf("EXPECT_EXIT(runChild")));
}

// The tests that stay in run together, an entry per source in the order first
// met, even when another file's tests come between; each child test alone.
TEST(ChildTests, EntriesGroupTheInProcessTestsByFileAndKeepEachChildTestAlone) {
  const std::vector<vesk_test::ProgramTest> tests = {
      {"Tokens.Split", "tests/core/Tokenizer_test.cpp", false},
      {"Shots.Menu", "tests/core/Tokenizer_test.cpp", true},
      {"Devices.Open", "tests/platform/d3d9/D3D9GL_test.cpp", false},
      {"Tokens.Join", "tests/core/Tokenizer_test.cpp", false},
      {"Cases/Table.Row/0", "tests/core/Table_test.cpp", false},
      {"Shots.Credits", "tests/core/Tokenizer_test.cpp", true},
      {"Lost.Source", "", false},
  };
  const std::vector<vesk_test::TestEntry> entries = vesk_test::GroupIntoEntries(tests);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Tokenizer_test", "Tokens.Split:Tokens.Join"},
      {"Shots.Menu", "Shots.Menu"},
      {"d3d9/D3D9GL_test", "Devices.Open"},
      {"Table_test", "Cases/Table.Row/0"},
      {"Shots.Credits", "Shots.Credits"},
      {"unknown_source", "Lost.Source"},
  };
  ASSERT_EQ(entries.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].first);
    EXPECT_EQ(entries[i].filter, expected[i].second);
  }
}

}  // namespace
