/*
 * Drives the settings table through its defaults, saving, loading and command-line overrides, and
 * compares TIniSetting with a fresh look-up by name. Each test runs inside the capture's log
 * folder, so new.cfg, the copy set aside and errlog.txt lie together there. Saving depends on the
 * global autoSaveIni, and a restart is imitated by freeing and creating the global objects before
 * Load. For a damaged file Load is expected to report once, move the file aside and keep the
 * default of whatever it could not read.
 */
#include "core/ge_ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/Conversions.h"
#include "core/VarList.h"
#include "core/ge_param.h"
#include "platform/PL_Files.h"
#include "tests/core/ge_TreeFixture.h"
#include "tests/support/ChildProgram.h"

namespace {

// Runs in its own folder, where "new.cfg" is read and written.
class SettingsTable : public GameTree {
 protected:
  void SetUp() override {
    // The base comes first, so the save script is run while the working folder is still unchanged.
    GameTree::SetUp();
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(capture_.LogsFolder());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_);
    // The save test sets this to 1; at 0 Save writes nothing, so the next test starts with saving
    // off.
    gIniVars->Put("autoSaveIni", 0);
    GameTree::TearDown();
  }
  std::filesystem::path previous_;
};

}  // namespace

TEST_F(SettingsTable, DefaultsInTheirOrder) {
  EXPECT_EQ(gGameIniTable->ChildAt(0)->Name(), "defaultInterface");
  EXPECT_EQ(gGameIniTable->Text("startLocation"), "system_talestra_core");
  EXPECT_EQ(gGameIniTable->Text("turretsEnabled"), "0");
  EXPECT_EQ(gGameIniTable->Children().back()->Name(), "joystick");
  // A setting added anywhere changes this count, and one added at either end also changes the
  // first or last name above.
  EXPECT_EQ(gGameIniTable->GetChildCount(), 40);
}

TEST_F(SettingsTable, SavedAndLoadedThroughTheScriptsWithOverridesPutBack) {
  // 3 is the stored value and 1 the override: the live table answers 1, but the file must give
  // back 3. The quotes and ]] in playerProfile would end a carelessly quoted Lua string, and the
  // last name, having no value, is ignored.
  gGameIniTable->GetObj("turretsEnabled")->stringUpdate("3");
  gGameIniTable->GetObj("playerProfile")->stringUpdate("pilot \"one\"]]");
  gGameIniTable->ApplyCommandLine({"turretsEnabled", "1", "startLocation", "here", "dangling"});
  EXPECT_EQ(gGameIniTable->Text("turretsEnabled"), "1");
  EXPECT_EQ(gGameIniTable->Text("startLocation"), "here");

  gGameIniTable->Save();  // autoSaveIni is 0: nothing written
  EXPECT_FALSE(platform::FileExists("new.cfg"));
  gIniVars->Put("autoSaveIni", 1);
  gGameIniTable->Save();
  ASSERT_TRUE(platform::FileExists("new.cfg"));

  // A fresh table takes the saved values, not the command line's.
  FreeGlobalObjects();
  CreateGlobalObjects();
  CreateGameVars();
  gGameIniTable->Load();
  EXPECT_EQ(gGameIniTable->Text("turretsEnabled"), "3");
  EXPECT_EQ(gGameIniTable->Text("startLocation"), "system_talestra_core");
  EXPECT_EQ(gGameIniTable->Text("playerProfile"), "pilot \"one\"]]");
}

TEST_F(SettingsTable, DamagedOrWrongFilesAreToldSetAsideAndKeepTheDefaults) {
  auto reports = [this] { return vesk_test::ReadLines(capture_.LogsFolder() + "/errlog.txt"); };
  gGameIniTable->Load();  // no file: nothing to tell
  EXPECT_TRUE(reports().empty());
  struct Case {
    std::string content;
    const char* why;
  };
  // In turn: a syntax error; the escape byte that opens compiled Lua; a chunk that sets no
  // exec_table; a loop that Load must cut off or the test hangs; a system command that must not
  // run; and wrong values beside a good one.
  const Case cases[] = {
      {"exec_table = {", "new.cfg is damaged: "},
      {"\x1bLua garbage", "new.cfg is damaged: refused: compiled Lua"},
      {"return 5", "new.cfg is damaged: it holds no saved table"},
      {"while true do end", "new.cfg is damaged: "},
      {"io.popen('touch ran_a_command') exec_table = {}", "new.cfg is damaged: "},
      {"exec_table = {godmode = 'yes', sensitivity = 4, jSensitivity = 'fast'}",
       "new.cfg is damaged: a value of the wrong kind for godmode (\"yes\"), jSensitivity (\"fast\")"},
  };
  for (const Case& c : cases) {
    // Otherwise an earlier case's copy could pass for this one's.
    std::filesystem::remove("new.cfg.damaged");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // Load. Binary mode keeps its bytes equal for the comparison with the copy.
    std::ofstream("new.cfg", std::ios::binary) << c.content;
    const size_t told = reports().size();
    gGameIniTable->Load();
    ASSERT_EQ(reports().size(), told + 1) << c.content;
    const std::string report = reports().back();
    EXPECT_NE(report.find(c.why), std::string::npos) << report;
    EXPECT_NE(report.find("set aside as new.cfg.damaged"), std::string::npos) << report;
    EXPECT_FALSE(platform::FileExists("new.cfg"));
    std::string aside;
    platform::ReadWholeFile("new.cfg.damaged", aside);
    EXPECT_EQ(aside, c.content);
    EXPECT_EQ(gGameIniTable->Text("startLocation"), "system_talestra_core");
    EXPECT_EQ(gGameIniTable->Text("godmode"), "0");
  }
  // The io.popen case would have made this file in the working folder.
  EXPECT_FALSE(platform::FileExists("ran_a_command"));
  // A wrong value keeps its default alone; the others are read.
  EXPECT_EQ(gGameIniTable->Text("sensitivity"), "4");
  // The values a good file holds; the keys it lacks keep theirs.
  std::ofstream("new.cfg") << "exec_table = {godmode = '1', cam_from = {x = 2}}";
  gGameIniTable->Load();
  EXPECT_EQ(gGameIniTable->Text("godmode"), "1");
  // y starts at 1, so reading 0 shows that GetVector wrote it and that a vector saved with x alone
  // has y at 0.
  float x = 0, y = 1, z = 1;
  static_cast<TGameObjectVectorParam*>(gGameIniTable->GetObj("cam_from"))->GetVector(x, y, z);
  EXPECT_EQ(x, 2.0f);
  EXPECT_EQ(y, 0.0f);
}

TEST_F(SettingsTable, CommandLineNamesMustExistAndOnlyFourPairsApply) {
  EXPECT_THROW(gGameIniTable->ApplyCommandLine({"noSuchSetting", "1"}), vesk_test::ReportedFatal);
  // Five pairs: poorfx is the fourth and applies, joystick the fifth and is dropped.
  gGameIniTable->ApplyCommandLine({"godmode", "1", "sound", "1", "fps", "1", "poorfx", "1", "joystick", "1"});
  EXPECT_EQ(gGameIniTable->Text("poorfx"), "1");
  EXPECT_EQ(gGameIniTable->Text("joystick"), "0");
}

TEST_F(SettingsTable, KeptSettingsAnswerAsALookUpAfterEveryChange) {
  // One object goes through all the changes, so a node it found earlier must be given up as soon
  // as the look-up would answer differently.
  TIniSetting kept("nozzlesEnable");
  const auto check = [&](const char* step) {
    TBaseGameObject* node = gGameIniTable ? gGameIniTable->FindChild("nozzlesEnable") : nullptr;
    // No step sets -7, so it marks the fallback, and it is put back after a failed conversion.
    // Without a table or node the expected answers are null, null, -7 and false.
    int32_t plain = -7;
    if (node && !TryTextToInt(node->stringValue(), plain)) plain = -7;
    EXPECT_EQ(kept.Node(), node) << step;
    EXPECT_EQ(kept.IntParam(), dynamic_cast<TGameObjectIntParam*>(node)) << step;
    EXPECT_EQ(kept.Int(-7), plain) << step;
    for (int32_t value : {1, 3, 16})
      EXPECT_EQ(kept.TextIs(value), node && node->stringValue() == std::to_string(value)) << step << " " << value;
  };
  check("default");
  auto* original = static_cast<TGameObjectIntParam*>(gGameIniTable->GetObj("nozzlesEnable"));
  original->setValue(1);
  check("set");
  original->stringUpdate("$10");
  check("set as text");
  // The last of a name wins, so this text hides the integer: IntParam becomes null, yet Int still
  // reads 3 from the text.
  auto* text = CreateChild<TGameObjectStringParam>("nozzlesEnable", gGameIniTable);
  text->setValue("3");
  check("a text of the name after it");
  // Not convertible, so Int falls back to -7 although the node exists.
  text->setValue("on");
  check("a text that is no number");
  text->SetName("other");
  check("the text renamed");
  original->SetName("nozzles");
  check("the setting renamed");
  original->SetName("nozzlesEnable");
  auto* later = CreateChild<TGameObjectIntParam>("nozzlesEnable", gGameIniTable);
  later->setValue(5);
  check("an integer of the name after it");
  later->Delete();
  check("the later one deleted");
  gGameIniTable->Pack();
  check("packed");
  // original and text die here and must not be used below. The new table may lie at the old
  // address, so comparing table pointers alone could miss the change.
  FreeGlobalObjects();
  CreateGlobalObjects();
  CreateGameVars();
  check("a new table");
  static_cast<TGameObjectIntParam*>(gGameIniTable->GetObj("nozzlesEnable"))->setValue(2);
  check("set in the new table");
  FreeGlobalObjects();
  check("no table");
  // TearDown frees the global objects once more, so they are made again first.
  CreateGlobalObjects();
  CreateGameVars();
}
