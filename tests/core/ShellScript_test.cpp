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

class ShellScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    folder_ = vesk_test::MakeTempFolder();
    gDataPath = folder_ + "/";
  }
  void TearDown() override { gLuaMachine = nullptr; }
  void Write(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(folder_ + "/" + path).parent_path());
    std::ofstream(folder_ + "/" + path) << text;
  }
  // The first fatal report the script's call made, "" when it made none.
  std::string Fatal(const std::string& lua) {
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

TEST_F(ShellScriptTest, IncludeTreeRunsSubfoldersFirstThenTheFoldersOwnFiles) {
  for (const char* file : {"tree/b/one.lua", "tree/A/two.lua", "tree/own.lua", "tree/a/.hidden.lua"})
    Write(file, "order = (order or '') .. '" + std::string(file) + ";' seen = lastInclude");
  Write("tree/notes.txt", "order = 'a text file ran'");
  machine_.RunCommand("engine_IncludeTree('" + folder_ + "/tree')");
  EXPECT_EQ(script_GetString("order"), "tree/A/two.lua;tree/b/one.lua;tree/own.lua;");
  EXPECT_EQ(script_GetString("seen"), folder_ + "/tree/own.lua");
}

TEST_F(ShellScriptTest, SaveFoldersAreCopiedAndDeletedByPlainNamesOnly) {
  Write("save/save_1/player.lua", "p");
  Write("save/save_1/info.lua", "i");
  machine_.RunCommand("engine_CopySaveDir('save_1', 'save_2')");
  EXPECT_TRUE(fs::exists(folder_ + "/save/save_2/player.lua"));
  EXPECT_TRUE(fs::exists(folder_ + "/save/save_2/info.lua"));
  EXPECT_EQ(Fatal("engine_CopySaveDir('save_1', 'save_2')"),
            "Function \"engine_CopySaveDir\" fault: can not create dir " + folder_ + "/save/save_2");
  // A name that could leave the save folder touches nothing and is logged.
  for (const char* call :
       {"engine_CopySaveDir('save_1', '../out')", "engine_CopySaveDir('', 'x')", "engine_CopySaveDir('save_1', 'a:b')",
        "engine_DeleteSaveDir('..')", "engine_DeleteSaveDir('save_1/..')", "engine_DeleteSaveDir('a\\\\b')"}) {
    EXPECT_EQ(Fatal(call), "") << call;
  }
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
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("engine_RecalcPosition: switched off"), std::string::npos);
  EXPECT_EQ(script_GetString("engine_RegistryTexture('t')"), "0");
}

}  // namespace
