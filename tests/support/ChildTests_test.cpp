#include "tests/support/ChildTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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

}  // namespace
