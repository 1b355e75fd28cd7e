/*
 * Calls the engine's folder and save functions from Lua on real files in a temporary folder.
 * Includes must run the Lua files of a folder inside the game's folder and refuse the rest, after
 * links and ".." are resolved. Copying and deleting saves must accept plain names only. A refusal
 * is a line in errlog.txt and the script goes on, whereas a fatal report throws, and the tests
 * tell the two apart for each call.
 */
#include "core/ShellScript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/LuaMachine.h"
#include "core/Paths.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Builds an interpreter and an empty data folder for each test. The path guard takes the old
// gDataPath when the fixture is constructed, before SetUp changes it.
class ShellScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    folder_ = vesk_test::MakeTempFolder();
    gDataPath = folder_ + "/";
  }
  // Clears the global while machine_ still exists, so that it does not point at a destroyed
  // machine between tests.
  void TearDown() override { gLuaMachine = nullptr; }
  void Write(const std::string& path, const std::string& text) {
    // Opening a file for writing does not create its folders, so they are made first.
    fs::create_directories(fs::path(folder_ + "/" + path).parent_path());
    std::ofstream(folder_ + "/" + path) << text;
  }
  // The first fatal report the script's call made, "" when it made none.
  std::string Fatal(const std::string& lua) {
    // Remembers how many messages there were, so that reports from earlier calls are not taken for
    // this one's. The message at that index is the first new one, even if others follow as the
    // exception passes outwards.
    const size_t before = capture_.Messages().size();
    try {
      machine_.RunCommand(lua);
    } catch (const std::exception&) {
    }
    return capture_.Messages().size() > before ? capture_.Messages()[before] : std::string();
  }

  vesk_test::ErrorCapture capture_;
  vesk_test::RestoreGlobals<std::string> restorePath_{gDataPath};
  TLuaMachine machine_;
  std::string folder_;
};

// The game runs in its folder: includes name folders inside it.
class IncludeTest : public ShellScriptTest {
 protected:
  void SetUp() override {
    // Has to run first, as it sets the folder_ used below.
    ShellScriptTest::SetUp();
    fs::create_directories(folder_ + "/game");
    fs::current_path(folder_ + "/game");
  }
  void TearDown() override {
    // The process's working folder is shared by all tests, so it is put back even though the
    // fixture itself is about to go.
    fs::current_path(workingFolder_);
    ShellScriptTest::TearDown();
  }
  // Read when the fixture is constructed, before SetUp moves into the game folder, so it holds the
  // folder to return to.
  const fs::path workingFolder_ = fs::current_path();
};

TEST_F(IncludeTest, IncludeTreeRunsSubfoldersFirstThenTheFoldersOwnFiles) {
  // Each file adds its own path to order, which makes the sequence visible, and notes the global
  // lastInclude as it stands while the file runs. The file whose name starts with a dot must not
  // appear.
  for (const char* file : {"tree/b/one.lua", "tree/A/two.lua", "tree/own.lua", "tree/a/.hidden.lua"})
    Write(std::string("game/") + file, "order = (order or '') .. '" + std::string(file) + ";' seen = lastInclude");
  // Would overwrite order if files other than Lua ones were run.
  Write("game/tree/notes.txt", "order = 'a text file ran'");
  machine_.RunCommand("engine_IncludeTree('tree')");
  EXPECT_EQ(script_GetString("order"), "tree/A/two.lua;tree/b/one.lua;tree/own.lua;");
  EXPECT_EQ(script_GetString("seen"), "tree/own.lua");
  // A folder inside the game's folder may be named by its full path too.
  machine_.RunCommand("order = '' engine_IncludeDir('" + folder_ + "/game/tree/b')");
  EXPECT_EQ(script_GetString("order"), "tree/b/one.lua;");
}

// No folder, or one outside the game's folder, was the file system's root or
// another user's folder: every Lua file in it ran.
TEST_F(IncludeTest, IncludesOfNoFolderOrOneOutsideTheGameRunNothing) {
  // Each script adds its name to ran, so even one that runs by mistake leaves a mark.
  Write("outside.lua", "ran = (ran or '') .. 'outside;'");
  Write("elsewhere/x.lua", "ran = (ran or '') .. 'elsewhere;'");
  Write("game/in/inner.lua", "ran = (ran or '') .. 'inner;'");
  // The link lies inside the game's folder but its target does not, so a check of the written path
  // alone would let it through.
  fs::create_directory_symlink(folder_ + "/elsewhere", folder_ + "/game/in/link");
  // A missing argument and values that are not strings are treated like an empty name. 'in/../..'
  // starts inside the game, but going up twice from in ends in the folder above it.
  const struct {
    const char* argument;
    const char* logged;
  } cases[] = {
      {"", "no such folder: \"\""},
      {"nil", "no such folder: \"\""},
      {"''", "no such folder: \"\""},
      {"{}", "no such folder: \"\""},
      {"true", "no such folder: \"\""},
      {"print", "no such folder: \"\""},
      {"'missing'", "no such folder: \"missing\""},
      {"'..'", "the folder \"..\" lies outside the game's folder"},
      {"'in/../..'", "the folder \"in/../..\" lies outside the game's folder"},
      {"'/'", "the folder \"/\" lies outside the game's folder"},
      {"'in/link'", "the folder \"in/link\" lies outside the game's folder"},
  };
  for (const char* function : {"engine_IncludeTree", "engine_IncludeDir"}) {
    for (const auto& entry : cases) {
      const std::string call = std::string(function) + "(" + entry.argument + ")";
      // An empty answer means no fatal report: the refusal must not stop the script.
      EXPECT_EQ(Fatal(call), "") << call;
      const std::string errors = capture_.ReadLog("errlog.txt");
      EXPECT_NE(errors.find(std::string("include: ") + entry.logged), std::string::npos) << call << errors;
    }
  }
  EXPECT_EQ(script_GetString("ran"), "");
  // A tree walk passes over a subfolder that leads out of the game's folder.
  machine_.RunCommand("engine_IncludeTree('in')");
  EXPECT_EQ(script_GetString("ran"), "inner;");
}

// An install may link the game's "data" to where the data lives (the build
// does): includes through that link run, a link inside it is still a way out.
TEST_F(IncludeTest, ALinkAtTheGamesTopLevelIsPartOfTheGame) {
  Write("sources/data/Scripts/a.lua", "ranA = 'yes'");
  Write("sources/data/Scripts/deep/b.lua", "ranB = 'yes'");
  Write("elsewhere/x.lua", "ranOut = 'yes'");
  // Two links are followed here. The first, at the top of the game's folder, leads to sources/data
  // and counts as part of the game; the second, out, lies deeper and leads to elsewhere.
  fs::create_directory_symlink(folder_ + "/sources/data", folder_ + "/game/data");
  fs::create_directory_symlink(folder_ + "/elsewhere", folder_ + "/sources/data/Scripts/out");
  machine_.RunCommand("engine_IncludeTree('data/Scripts')");
  EXPECT_EQ(script_GetString("ranA") + script_GetString("ranB"), "yesyes");
  // Naming the inner link directly is refused with a log line, while the tree walk above simply
  // passed it over.
  EXPECT_EQ(Fatal("engine_IncludeDir('data/Scripts/out')"), "");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("the folder \"data/Scripts/out\" lies outside"), std::string::npos);
  EXPECT_EQ(script_GetString("ranOut"), "");
}

TEST_F(ShellScriptTest, SaveFoldersAreCopiedAndDeletedByPlainNamesOnly) {
  Write("save/save_1/player.lua", "p");
  Write("save/save_1/info.lua", "i");
  machine_.RunCommand("engine_CopySaveDir('save_1', 'save_2')");
  EXPECT_TRUE(fs::exists(folder_ + "/save/save_2/player.lua"));
  EXPECT_TRUE(fs::exists(folder_ + "/save/save_2/info.lua"));
  // The target now exists, and the copy reports that as fatal and does not merge into it.
  EXPECT_EQ(Fatal("engine_CopySaveDir('save_1', 'save_2')"),
            "Function \"engine_CopySaveDir\" fault: can not create dir " + folder_ + "/save/save_2");
  // A name that could leave the save folder touches nothing and is logged.
  for (const char* call :
       {"engine_CopySaveDir('save_1', '../out')", "engine_CopySaveDir('', 'x')", "engine_CopySaveDir('save_1', 'a:b')",
        "engine_DeleteSaveDir('..')", "engine_DeleteSaveDir('save_1/..')", "engine_DeleteSaveDir('a\\\\b')"}) {
    // Refused are an empty name, "..", and names with a slash, a colon or a backslash. The four
    // backslashes in the last call become two in the Lua source and one in the name.
    EXPECT_EQ(Fatal(call), "") << call;
  }
  // This is where '../out' would have landed, counted from the save folder.
  EXPECT_FALSE(fs::exists(folder_ + "/out"));
  EXPECT_TRUE(fs::exists(folder_ + "/save/save_1/player.lua"));
  const std::string errors = capture_.ReadLog("errlog.txt");
  EXPECT_NE(errors.find("engine_DeleteSaveDir: not a save folder name: \"..\""), std::string::npos) << errors;
  EXPECT_NE(errors.find("engine_CopySaveDir: not a save folder name: \"../out\""), std::string::npos) << errors;
  machine_.RunCommand("engine_DeleteSaveDir('save_2')");
  EXPECT_FALSE(fs::exists(folder_ + "/save/save_2"));
}

TEST_F(ShellScriptTest, RetiredAndCheckedRowsAnswerWithTheirTexts) {
  struct Case {
    const char* call;
    const char* fatal;
  };
  // An empty text stands for a call that makes no fatal report. engine_SetStatus checks the number
  // of its parameters first, 2 where 5 are needed, and then their types: 'x' in third place fails
  // where 2 passes.
  const Case cases[] = {
      {"engine_GetScope()", " GetScope not supported !"},
      {"engine_CreateScene()", "engine_CreateScene: no longer supported"},
      {"engine_SetRelation()", "engine_SetRelation fault"},
      {"engine_Stop3DSrc()", "engine_Stop3DSrc fault"},
      {"engine_Error('bad')", "Script ERROR: bad"},
      {"engine_SetStatus(1, 2)", "engine_SetStatus fault - wrong param count: 2. ( 5 need )"},
      {"engine_SetStatus('a', 1, 'x', 3, 4)", "engine_SetStatus fault - wrong param value, check script."},
      {"engine_SetStatus('a', 1, 2, 3, 4)", ""},
      {"engine_ChangeInterface('x')", ""},
      {"engine_RecalcPosition()", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Fatal(c.call), c.fatal) << c.call;
  // No fatal report came from this call, but it still leaves a line in the error log.
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("engine_RecalcPosition: switched off"), std::string::npos);
  EXPECT_EQ(script_GetString("engine_RegistryTexture('t')"), "0");
}

}  // namespace
