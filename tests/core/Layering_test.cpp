// The floors of docs/ARCHITECTURE.md hold: no engine source includes a
// higher floor unless the note lists the back-reference with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// A larger number is a higher floor. Folders with the same number may include each other, since
// only a strictly higher target is reported. An include whose first folder is missing from this
// map is ignored.
const std::map<std::string, int> kFloors = {
    {"platform", 0}, {"core", 1},  {"render", 2}, {"sound", 2}, {"physics", 2},   {"velotex", 2}, {"models", 3},
    {"camera", 3},   {"world", 4}, {"fx", 4},     {"game", 5},  {"interface", 6}, {"app", 7},     {"tools", 7},
};

// "unit -> included path" pairs the note allows; a listed target may be a
// folder ("game/") or a header.
struct Note {
  // Keyed by the including file's path from the root, with forward slashes.
  std::map<std::string, std::vector<std::string>> allowed;
  std::vector<std::string> faults;  // lines of the list the check cannot take
};

// Collects the list items under the "Back-references" heading. An item needs a unit in backquotes,
// an arrow, its targets, a colon and a reason.
Note ReadNote(const fs::path& notePath) {
  Note note;
  std::ifstream in(notePath);
  std::string line;
  bool inList = false;
  const std::regex entry(R"(^- `([^`]+)` → (.*?):(.*)$)");
  const std::regex target("`([^`]+)`");
  while (std::getline(in, line)) {
    // Any other second-level heading closes the list, so items elsewhere in the note grant
    // nothing.
    if (line.rfind("## ", 0) == 0) inList = line == "## Back-references";
    if (!inList || line.rfind("- ", 0) != 0) continue;
    std::smatch match;
    // An item with nothing but spaces after the colon is a fault and its targets are not allowed,
    // so the include it names is still reported.
    if (!std::regex_match(line, match, entry) || match[3].str().find_first_not_of(' ') == std::string::npos) {
      note.faults.push_back(line);
      continue;
    }
    const std::string targets = match[2].str();
    // One item may list several targets; each backquoted name becomes an entry of its own.
    for (auto it = std::sregex_iterator(targets.begin(), targets.end(), target); it != std::sregex_iterator(); ++it)
      note.allowed[match[1].str()].push_back((*it)[1].str());
  }
  return note;
}

bool Allowed(const Note& note, const std::string& unit, const std::string& included) {
  auto found = note.allowed.find(unit);
  if (found == note.allowed.end()) return false;
  // A target ending in a slash matches by prefix: "game/" admits "game/ge_Dialog.h", while a
  // header has to match in full. The pattern that reads targets requires at least one character,
  // so back() has something to look at.
  for (const std::string& target : found->second)
    if (target == included || (target.back() == '/' && included.rfind(target, 0) == 0)) return true;
  return false;
}

// Every include of `root`'s floor folders that goes up a floor and is not listed.
std::vector<std::string> UpwardIncludes(const fs::path& root, const Note& note) {
  std::vector<std::string> found;
  // Matches quoted includes that name a folder. Angle-bracket includes and lines commented out
  // with slashes don't match.
  const std::regex include(R"(^\s*#\s*include\s+"([a-z_]+)/([^"]+)\")");
  for (const auto& [folder, floor] : kFloors) {
    // A root need not have all the floors, which lets a small fixture tree go through the same
    // check.
    if (!fs::is_directory(root / folder)) continue;
    for (const auto& file : fs::recursive_directory_iterator(root / folder)) {
      const std::string extension = file.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      const std::string unit = fs::relative(file.path(), root).generic_string();
      std::ifstream in(file.path());
      std::string line;
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch match;
        if (!std::regex_search(line, match, include)) continue;
        auto target = kFloors.find(match[1].str());
        // For a file in core, on floor 1, an include from game, on floor 5, goes on to the note;
        // one from platform, on floor 0, stops here.
        if (target == kFloors.end() || target->second <= floor) continue;
        const std::string included = match[1].str() + "/" + match[2].str();
        if (!Allowed(note, unit, included)) found.push_back(unit + ":" + std::to_string(number) + " " + included);
      }
    }
  }
  // Directory iteration has no promised order, so sorting is what lets the tests compare whole
  // lists.
  std::sort(found.begin(), found.end());
  return found;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::ostringstream text;
  for (const std::string& line : lines) text << "\n  " << line;
  return text.str();
}

}  // namespace

TEST(Layering, NoEngineSourceIncludesAHigherFloorUnlessTheNoteListsIt) {
  const fs::path root = vesk_test::SourceDir();
  const Note note = ReadNote(root / "docs" / "ARCHITECTURE.md");
  EXPECT_TRUE(note.faults.empty()) << "back-references without a reason:" << Lines(note.faults);
  // An empty list would mean that the heading or the item format no longer matches the reader, so
  // the test stops here before reporting every listed include as new.
  ASSERT_FALSE(note.allowed.empty()) << "the note's back-references were read";
  const std::vector<std::string> upward = UpwardIncludes(root, note);
  EXPECT_TRUE(upward.empty()) << "includes that go up a floor (list them with a reason in docs/ARCHITECTURE.md, "
                                 "or reach the higher floor through a seam it installs):"
                              << Lines(upward);
}

TEST(Layering, NoScriptFunctionTableReachesASubsystem) {
  std::ifstream in(fs::path(vesk_test::SourceDir()) / "core" / "ScriptFunctions.cpp");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("#include \"") != std::string::npos) {
      EXPECT_EQ(line, "#include \"core/ScriptFunctions.h\"") << "the table keeps names; subsystems bring handlers";
    }
  }
}

// Runs the checker on a fixture tree with known violations, which shows that it can fail.
TEST(Layering, APlantedUpwardIncludeIsFoundAndAListedOneIsNot) {
  const fs::path root = fs::path(vesk_test::SourceDir()) / "tests" / "core" / "fixtures" / "layering";
  const Note note = ReadNote(root / "docs" / "ARCHITECTURE.md");
  EXPECT_EQ(note.faults, std::vector<std::string>{"- `core/Unreasoned.cpp` → `game/`:"});
  EXPECT_EQ(UpwardIncludes(root, note), std::vector<std::string>{"core/Planted.cpp:3 game/ge_Dialog.h"});

  Note nothingListed;
  // With an empty note the listed include turns up as well, so it was the note that kept it out of
  // the result above, not a gap in the scan.
  EXPECT_EQ(UpwardIncludes(root, nothingListed), (std::vector<std::string>{"core/Planted.cpp:3 game/ge_Dialog.h",
                                                                           "render/Listed.cpp:4 models/CM_Parser.h"}));
}
