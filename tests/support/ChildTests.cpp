/*
 * Sorts the program's tests into those that start a child process and those that can share one
 * process. ChildTestLines decides this from source text: it blanks comments and literals, cuts the
 * code into top-level blocks, and spreads the child-starting mark from helpers to the blocks that
 * name them. programTests matches the resulting line spans with the lines GoogleTest reports. From
 * that list, ListEntries prints one entry for each child test and one for the remaining tests of
 * each source, while KeepInProcessTestsOnly excludes the child tests from the current run.
 */
#include "tests/support/ChildTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "tests/support/TestSupport.h"

namespace vesk_test {

namespace {

// The cast matters because isalnum is undefined for negative char values, which bytes outside
// ASCII can be.
bool isWordChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The text with its comments, preprocessor lines and string and character
// literals blanked, newlines kept: a Lua table in a test's string holds
// braces, and a comment may name a marker.
std::string blankNonCode(const std::string& text) {
  // The copy keeps its length and newlines, so offsets and line numbers still match the source.
  // Scanning reads the untouched text and only blanking writes to the copy.
  std::string out = text;
  const size_t size = text.size();
  auto blank = [&](size_t from, size_t to) {
    // The bound on size is needed because skipping an escape at the end of the text can put the
    // caller's end one past it.
    for (size_t i = from; i < to && i < size; ++i)
      if (out[i] != '\n') out[i] = ' ';
  };
  // True while only white space has been seen on the line, so an indented # still starts a
  // directive, and one later in the line does not.
  bool lineStart = true;
  size_t i = 0;
  while (i < size) {
    const char c = text[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
      continue;
    }
    if (lineStart && c == '#') {  // to the line's end, continued lines too
      size_t end = i;
      while (end < size && (text[end] != '\n' || (end > 0 && text[end - 1] == '\\'))) ++end;
      blank(i, end);
      i = end;
      continue;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) lineStart = false;
    if (c == '/' && i + 1 < size && text[i + 1] == '/') {
      size_t end = text.find('\n', i);
      if (end == std::string::npos) end = size;
      blank(i, end);
      i = end;
    } else if (c == '/' && i + 1 < size && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      end = end == std::string::npos ? size : end + 2;
      blank(i, end);
      i = end;
    } else if (c == '"') {
      // A raw string: R"delimiter( ... )delimiter", with its prefix (u8R, LR...).
      size_t word = i;
      while (word > 0 && isWordChar(text[word - 1])) --word;
      // The word touching the quote decides the kind of literal: only the raw prefixes listed here
      // switch off escape handling.
      const std::string prefix = text.substr(word, i - word);
      if (prefix == "R" || prefix == "u8R" || prefix == "uR" || prefix == "UR" || prefix == "LR") {
        const size_t open = text.find('(', i);
        // For R"lua(a "b" {)lua" the delimiter is lua and the search is for )lua", so quotes and
        // braces inside do not end the literal.
        const std::string close = ")" + text.substr(i + 1, open == std::string::npos ? 0 : open - i - 1) + "\"";
        size_t end = open == std::string::npos ? size : text.find(close, open);
        end = end == std::string::npos ? size : end + close.size();
        blank(i + 1, end - 1);
        i = end;
        continue;
      }
      // An escape is skipped as two characters, so \" does not close the string. A newline stops
      // the scan, which keeps an unclosed quote from swallowing the rest of the file.
      size_t end = i + 1;
      while (end < size && text[end] != '"' && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      blank(i + 1, end);
      i = end + 1;
    } else if (c == '\'' && !(i > 0 && isWordChar(text[i - 1]))) {  // not a digit separator
      size_t end = i + 1;
      while (end < size && text[end] != '\'' && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      blank(i + 1, end);
      i = end + 1;
    } else {
      ++i;
    }
  }
  return out;
}

// Returns identifiers in text order with duplicates kept; callers rely on the first being the
// block's first word. A leading digit is skipped alone, so 0xFF yields xFF.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> found;
  for (size_t i = 0; i < text.size();) {
    if (isWordChar(text[i]) && !std::isdigit(static_cast<unsigned char>(text[i]))) {
      size_t end = i;
      while (end < text.size() && isWordChar(text[end])) ++end;
      found.push_back(text.substr(i, end - i));
      i = end;
    } else {
      ++i;
    }
  }
  return found;
}

bool hasWord(const std::vector<std::string>& list, const std::string& word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// A block at the file's top level (namespaces see through): its header, the
// text since the previous declaration ended, and the words of both.
struct TopBlock {
  std::string header;
  // Header words come first, so for a test the front word is its macro name.
  std::vector<std::string> words;
  int headerLine = 0;  // where the header's first word stands
  // Together with headerLine this spans a test macro written over several lines, where compilers
  // differ on which line __LINE__ gives.
  int braceLine = 0;
};

// Finds blocks by counting braces, so the text must already have been through blankNonCode: a
// brace in a string would shift every block after it.
std::vector<TopBlock> topBlocks(const std::string& code) {
  std::vector<TopBlock> blocks;
  // True for the brace of a namespace or extern block. Each closing brace pops its own entry,
  // which tells whether depth has to change.
  std::vector<bool> transparent;  // per open brace
  int depth = 0;                  // braces that are not namespaces'
  size_t headerStart = 0;
  size_t bodyStart = 0;
  int line = 1;
  TopBlock current;
  auto lineAt = [&](size_t from, size_t to) {
    int counted = line;
    for (size_t i = from; i < to; ++i) counted -= code[i] == '\n' ? 1 : 0;
    return counted;
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '\n') ++line;
    if (c == '{') {
      // Inside a block, braces only need balancing; the header and start of the outer block stay
      // as they are.
      if (depth > 0) {
        transparent.push_back(false);
        ++depth;
        continue;
      }
      const std::string header = code.substr(headerStart, i - headerStart);
      const std::vector<std::string> headerWords = words(header);
      // The parenthesis test keeps functions from being seen through. Literals are blanked by now,
      // so extern "C" is recognized by its first word alone.
      const bool see = header.find('(') == std::string::npos && !headerWords.empty() &&
                       (hasWord(headerWords, "namespace") || headerWords.front() == "extern");
      transparent.push_back(see);
      if (see) {
        headerStart = i + 1;
        continue;
      }
      depth = 1;
      current = TopBlock();
      current.header = header;
      current.braceLine = line;
      const size_t firstWord = header.find_first_not_of(" \t\r\n");
      current.headerLine = firstWord == std::string::npos ? line : lineAt(headerStart + firstWord, i);
      bodyStart = i + 1;
    } else if (c == '}') {
      if (transparent.empty()) continue;  // unbalanced: nothing to close
      const bool was = transparent.back();
      transparent.pop_back();
      // A namespace's brace never raised depth, so closing it only starts a new header.
      if (was) {
        headerStart = i + 1;
        continue;
      }
      if (--depth > 0) continue;
      current.words = words(current.header + " " + code.substr(bodyStart, i - bodyStart));
      blocks.push_back(current);
      headerStart = i + 1;
    } else if (c == ';' && depth == 0) {
      // A semicolon outside any block ends a declaration, so includes, using lines and prototypes
      // do not leak into the next header.
      headerStart = i + 1;
    }
  }
  return blocks;
}

bool isTestMacro(const std::string& word) {
  return word == "TEST" || word == "TEST_F" || word == "TEST_P" || word == "TYPED_TEST" || word == "TYPED_TEST_P" ||
         word == "GTEST_TEST";
}

// The names a block of the file defines: a class's, a function's (each part
// of Class::Method), a variable's whose value it is.
std::vector<std::string> definedNames(const std::string& header) {
  // The class keywords are tried first, because a class header may have neither a parenthesis nor
  // an equals sign; its name is the word after the keyword.
  const std::vector<std::string> all = words(header);
  for (const char* keyword : {"class", "struct", "union"}) {
    const auto at = std::find(all.begin(), all.end(), keyword);
    if (at != all.end() && at + 1 != all.end()) return {*(at + 1)};
  }
  const size_t paren = header.find('(');
  const size_t equals = header.find('=');
  // The name stands before whichever sign comes first. npos is larger than any position, so a
  // missing sign loses the comparison, and the result is npos only when both are missing.
  const size_t end = equals < paren ? equals : paren;
  if (end == std::string::npos) return {};
  std::vector<std::string> names;
  size_t i = end;
  // Walks backwards through the qualified name: "void Runner::Start(int n)" gives Start, then
  // Runner, and stops at the return type.
  for (;;) {
    while (i > 0 && std::isspace(static_cast<unsigned char>(header[i - 1]))) --i;
    const size_t wordEnd = i;
    while (i > 0 && isWordChar(header[i - 1])) --i;
    if (i == wordEnd) break;
    names.push_back(header.substr(i, wordEnd - i));
    while (i > 0 && std::isspace(static_cast<unsigned char>(header[i - 1]))) --i;
    if (i < 2 || header.compare(i - 2, 2, "::") != 0) break;
    i -= 2;
  }
  return names;
}

// Where the test's source is: as compiled (absolute, or relative to the build
// folder the tests run in), else under the repository from its "tests/" on.
std::string findSource(const std::string& file) {
  namespace fs = std::filesystem;
  // With an error code, exists returns false on a failed lookup and does not throw.
  std::error_code ignored;
  if (fs::exists(file, ignored)) return file;
  // The last "tests/" is used, so a folder of that name higher up in the path does not mislead the
  // search.
  const size_t tests = file.rfind("tests/");
  if (tests != std::string::npos) {
    const std::string candidate = SourceDir() + "/" + file.substr(tests);
    if (fs::exists(candidate, ignored)) return candidate;
  }
  return "";
}

}  // namespace

ChildTestLines::ChildTestLines(const std::string& sourceText) {
  const std::vector<TopBlock> blocks = topBlocks(blankNonCode(sourceText));
  // The starting markers: GoogleTest's exit and death macros, which run their statement in a child
  // process, and ChildGameFolder.
  std::set<std::string> markers = {"EXPECT_EXIT",        "ASSERT_EXIT",        "EXPECT_DEATH",   "ASSERT_DEATH",
                                   "EXPECT_DEBUG_DEATH", "ASSERT_DEBUG_DEATH", "ChildGameFolder"};
  auto namesMarker = [&](const TopBlock& block) {
    for (const std::string& word : block.words)
      if (markers.count(word)) return true;
    return false;
  };
  // Helpers that start children mark their callers, however deep.
  for (bool grew = true; grew;) {
    grew = false;
    for (const TopBlock& block : blocks) {
      // Tests must not add names: definedNames would return the macro itself, and with TEST_F as a
      // marker every TEST_F would count as starting a child. A marked fixture class does add its
      // name, which marks the tests that use it.
      if (block.words.empty() || isTestMacro(block.words.front()) || !namesMarker(block)) continue;
      for (const std::string& name : definedNames(block.header)) grew |= markers.insert(name).second;
    }
  }
  // Runs only once the markers are settled, so a test also counts when it reaches a child through
  // several helpers.
  for (const TopBlock& block : blocks)
    if (!block.words.empty() && isTestMacro(block.words.front()) && namesMarker(block))
      childTests_.push_back({block.headerLine, block.braceLine});
}

// Expects the line GoogleTest reports for the test; both ends of a span belong to it.
bool ChildTestLines::StartsChild(int line) const {
  for (const Span& span : childTests_)
    if (line >= span.first && line <= span.last) return true;
  return false;
}

namespace {

// Every test of the program, in the order registered; each source is read
// once. A source that cannot be read counts its tests as staying in.
std::vector<ProgramTest> programTests() {
  // Keyed by the file name as compiled. An empty optional records an unreadable source, so its
  // message is printed once and not for each of its tests.
  std::map<std::string, std::optional<ChildTestLines>> sources;
  std::vector<ProgramTest> tests;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int s = 0; s < unit.total_test_suite_count(); ++s) {
    const testing::TestSuite& suite = *unit.GetTestSuite(s);
    for (int t = 0; t < suite.total_test_count(); ++t) {
      const testing::TestInfo& info = *suite.GetTestInfo(t);
      const std::string file = info.file() ? info.file() : "";
      auto known = sources.find(file);
      if (known == sources.end()) {
        std::optional<ChildTestLines> lines;
        const std::string path = findSource(file);
        std::ifstream stream(path, std::ios::binary);
        if (!path.empty() && stream) {
          std::ostringstream text;
          text << stream.rdbuf();
          lines.emplace(text.str());
        } else {
          std::printf("[in one process] cannot read %s: its tests stay in\n", file.c_str());
        }
        known = sources.emplace(file, std::move(lines)).first;
      }
      const size_t from = file.rfind("tests/");
      tests.push_back({std::string(suite.name()) + "." + info.name(),
                       from == std::string::npos ? "" : file.substr(from),
                       known->second && known->second->StartsChild(info.line())});
    }
  }
  return tests;
}

// "tests/core/Tokenizer_test.cpp" -> "Tokenizer_test", keeping any folder
// below the program's.
std::string entryNameOf(const std::string& source) {
  if (source.empty()) return "unknown_source";
  std::string name = source;
  // Finds the second slash: "tests/render/units/Mesh_test.cpp" becomes "units/Mesh_test". Without
  // any slash, npos + 1 wraps to 0 and the search simply fails.
  const size_t folder = name.find('/', name.find('/') + 1);
  if (name.rfind("tests/", 0) == 0 && folder != std::string::npos) name = name.substr(folder + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > name.rfind('/') + 1) name.erase(dot);
  return name;
}

}  // namespace

// Given A.1, A.2 and A.3 from one source, where only A.2 starts a child, this returns the file's
// entry with the filter "A.1:A.3" and then A.2 alone. A file's entry stands where its first
// in-process test was met.
std::vector<TestEntry> GroupIntoEntries(const std::vector<ProgramTest>& tests) {
  std::vector<TestEntry> entries;
  // Indexes stay valid as entries grows, where pointers or references could be left dangling by a
  // reallocation.
  std::map<std::string, size_t> fileEntries;  // source -> index in entries
  for (const ProgramTest& test : tests) {
    if (test.startsChild) {
      entries.push_back({test.name, test.name});
      continue;
    }
    const auto known = fileEntries.find(test.source);
    if (known == fileEntries.end()) {
      fileEntries.emplace(test.source, entries.size());
      entries.push_back({entryNameOf(test.source), test.name});
    } else {
      entries[known->second].filter += ":" + test.name;
    }
  }
  return entries;
}

void ListEntries() {
  // The leading word sets entries apart from other output, such as the message about an unreadable
  // source.
  for (const TestEntry& entry : GroupIntoEntries(programTests()))
    std::printf("vesk-entry %s %s\n", entry.name.c_str(), entry.filter.c_str());
}

// Has to run after GoogleTest has parsed its flags and before the tests are run, because it
// extends the filter already given.
void KeepInProcessTestsOnly() {
  std::string leftOut;
  int children = 0;
  const std::vector<ProgramTest> tests = programTests();
  for (const ProgramTest& test : tests) {
    if (!test.startsChild) continue;
    ++children;
    leftOut += ":" + test.name;
  }
  // With no child tests leftOut is empty, and substr(1) on it would throw.
  if (children > 0) {
    const std::string filter = GTEST_FLAG_GET(filter);
    // GoogleTest treats patterns after the first '-' as exclusions, so "*" becomes "*-A.x:B.y",
    // while "*-C.z" is continued as "*-C.z:A.x:B.y". The substr drops the leading colon.
    GTEST_FLAG_SET(filter, filter + (filter.find('-') == std::string::npos ? "-" : ":") + leftOut.substr(1));
  }
  std::printf("[in one process] %d of %d tests start a child process and run only in their own entries\n", children,
              static_cast<int>(tests.size()));
}

}  // namespace vesk_test
