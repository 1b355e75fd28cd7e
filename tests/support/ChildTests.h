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

// A test of the program: its full name (Suite.Name), its source from
// "tests/" on (empty when unknown) and whether it starts a child.
struct ProgramTest {
  std::string name;
  std::string source;
  bool startsChild = false;
};

// A ctest entry: its name and the GoogleTest filter of its tests.
struct TestEntry {
  std::string name;
  std::string filter;
};

// The entries of a program's tests. The tests that stay in the process run
// together, one entry per source file, named after it ("Tokenizer_test",
// "d3d9/D3D9GL_test"): starting a sanitized program and its leak check at
// exit cost more than most tests. Each test that starts a child has an entry
// of its own ("Suite.Name"), so no entry grows with the whole-program tests.
std::vector<TestEntry> GroupIntoEntries(const std::vector<ProgramTest>& tests);

// --vesk_list_entries: prints the program's entries, "vesk-entry <name>
// <filter>" a line, for the test build's ctest listing.
void ListEntries();

// Narrows the test filter to the tests that stay in this process; prints how
// many were left out. A source that cannot be read leaves its tests in.
void KeepInProcessTestsOnly();

}  // namespace vesk_test
