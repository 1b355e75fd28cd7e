// Which tests of a program start a child process (a death test, the game
// started afresh by a screenshot test), told from their sources: a test
// whose block names a child marker (EXPECT_EXIT and its kin,
// ChildGameFolder), or a function or class of its file whose block names one.
// The shuffled runs in one process keep to the other tests, so their cost
// does not grow with every whole-program test; the children's tests run in
// entries of their own.
#pragma once

#include <string>
#include <vector>

namespace vesk_test {

// The lines of the test macros (TEST, TEST_F, TEST_P, TYPED_TEST...) in a
// source text whose tests start a child; a test is found by any line from
// its macro to its opening brace.
class ChildTestLines {
 public:
  explicit ChildTestLines(const std::string& sourceText);
  bool StartsChild(int line) const;

 private:
  struct Span {
    int first = 0;
    int last = 0;
  };
  std::vector<Span> childTests_;
};

// Narrows the test filter to the tests that stay in this process; prints how
// many were left out. A source that cannot be read leaves its tests in.
void KeepInProcessTestsOnly();

}  // namespace vesk_test
