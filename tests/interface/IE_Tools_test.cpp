// The interface tools: description commands on a desktop of script nodes, and
// the tools script functions called from Lua.
#include "interface/IE_Tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "camera/CE_GameCamera.h"
#include "core/ClassManager.h"
#include "core/Core.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VarList.h"
#include "interface/IE_TextLayer.h"
#include "sound/SE_SoundCore.h"
#include "tests/interface/IE_DrawNodeFixture.h"
#include "tests/interface/IE_FixedWidthText.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

using vesk_test::ReportedFatal;

// A script node that notes the commands it is given.
class TCommandNode : public TScriptNode {
 public:
  // The base method is not called, so a command given to this node is recorded in order and does
  // nothing else.
  void ExeMethod(const std::string& command) override { commands.push_back(command); }
  std::vector<std::string> commands;
};

// A registered class that is no interface node.
class TNotANode : public TEngineObject {};

// Each test starts from the same small tree, the desktop holding menu and menu holding btn; nodes
// a test inserts come after these among their siblings.
class Tools : public vesk_test::NodeTest {
 protected:
  Tools() {
    menu_ = add<TCommandNode>(desk_, "menu");
    button_ = add<TCommandNode>(menu_, "btn");
    // The hook is a line of Lua in which slf is the name of the node it runs for, so reading
    // clicked back tells which node was meant.
    button_->SetProperty("ONMOUSECLICK", "clicked = slf");
  }

  // The tokens are taken by value, so every run hands RunScript a list of its own. fault_ is not
  // cleared here and carries over from one run to the next.
  void Run(std::vector<std::string> tokens) { tools_.RunScript(fault_, tokens); }

  TCommandNode* menu_ = nullptr;
  TCommandNode* button_ = nullptr;
  uint8_t fault_ = 0;
};

// A single token is a command, with the node's name before the "::". A name that is a hook runs
// that hook's Lua; FADEOUT is no hook and arrives at ExeMethod.
TEST_F(Tools, ACommandRunsANodesHookOrMethod) {
  Run({"btn::ONMOUSECLICK"});
  EXPECT_EQ(lua("clicked"), "btn");
  // Running the hook leaves the node's name in currentControl, which is what later commands
  // without a node name go by.
  EXPECT_EQ(tools_.currentControl, "btn");
  Run({"btn::FADEOUT"});
  EXPECT_EQ(button_->commands, std::vector<std::string>{"FADEOUT"});
  // Without a node name: the node whose hook ran last.
  tools_.currentControl = "menu";
  Run({"FADEIN"});
  EXPECT_EQ(menu_->commands, std::vector<std::string>{"FADEIN"});
  EXPECT_EQ(fault_, 0);
  EXPECT_TRUE(capture_.Messages().empty());
}

// With two tokens the first is the property and the second its value. The node prefix is optional
// here as well, and currentControl stands in when it is left out.
TEST_F(Tools, TwoTokensSetAPropertyOfTheNamedOrRunningNode) {
  tools_.currentControl = "btn";
  Run({"VISIBLE", "0"});
  EXPECT_FALSE(button_->GetVisible());
  Run({"menu::TICKTIME", "250"});
  EXPECT_EQ(menu_->GetTickTime(), 250);
  EXPECT_TRUE(capture_.Messages().empty());
}

// INHERITED runs the hook text of the node's recorded pattern, but with slf naming the running
// node, so the result is "ok" and not "pattern".
TEST_F(Tools, InheritedRunsThePatternsHookForTheRunningNode) {
  TCommandNode* pattern = add<TCommandNode>(desk_, "pattern");
  pattern->SetProperty("ONMOUSECLICK", "inherited = slf");
  // The tokens after insert are the new node's name, its parent, its pattern and its class.
  Run({"insert", "ok", "menu", "pattern", "TScriptNode"});
  // Had the copy's own hook run instead of the pattern's, the result would read "own: ok".
  Run({"ok::ONMOUSECLICK", "inherited = 'own: ' .. slf"});  // the copy's own hook now differs
  tools_.currentControl = "ok";
  // The hook's name is matched whatever its case, and the prefix too, as the lower-case one
  // further down shows.
  Run({"INHERITED::onmouseclick"});
  EXPECT_EQ(lua("inherited"), "ok");
  EXPECT_TRUE(capture_.Messages().empty());

  // A node made without a pattern has nothing to inherit.
  tools_.currentControl = "btn";
  Run({"inherited::ONMOUSECLICK"});
  EXPECT_EQ(capture_.LastMessage(), "TiTools.RunScript fault. Unknow error. Script: inherited::ONMOUSECLICK\n");
}

// A copy keeps a plain pointer to its pattern, so freeing the pattern has to clear it in every
// copy, including copies of copies deeper in the tree.
TEST_F(Tools, CopiesForgetTheirPatternOnceItIsFreed) {
  add<TCommandNode>(desk_, "pattern")->SetProperty("ONMOUSECLICK", "inherited = slf");
  Run({"insert", "ok", "menu", "pattern", "TScriptNode"});
  Run({"insert", "group", "desktop", "", "TScriptNode"});
  Run({"insert", "inner", "group", "pattern", "TScriptNode"});
  Run({"insert", "group2", "desktop", "group", "TScriptNode"});  // its copy of inner has the pattern too
  Run({"delete", "pattern"});
  // Deleting only releases the node; the destroy manager's pass is what frees it, and the copies
  // are looked at after that.
  gDestroyManager->Process();
  uint8_t fault = 0;
  // The second copy is reached by position because two nodes are called inner, one in group and
  // one in group2, and a search by name could return the wrong one.
  TSimpleNode* copies[] = {desk_->ChildByName(fault, "ok", false), desk_->GetChild(desk_->GetChildCount() - 1)};
  // Confirms that the last child really is group2 before its first child is taken.
  ASSERT_EQ(copies[1]->GetName(), "group2");
  copies[1] = copies[1]->GetChild(0);
  for (TSimpleNode* copy : copies) ASSERT_EQ(copy->GetPattern(), nullptr) << copy->GetName();

  // The dump and an inherited hook no longer reach it.
  std::ifstream dump(desk_->DumpTree("ALL"));
  std::stringstream text;
  text << dump.rdbuf();
  // The dump names a node by its parent and itself, so these two entries show that the walk got
  // through both copies after the pattern had gone.
  EXPECT_NE(text.str().find("\"menu->ok\","), std::string::npos);
  EXPECT_NE(text.str().find("\"group2->inner\","), std::string::npos);
  tools_.currentControl = "ok";
  Run({"INHERITED::ONMOUSECLICK"});
  // A copy whose pattern is gone reports the same fault as a node that never had one.
  EXPECT_EQ(capture_.LastMessage(), "TiTools.RunScript fault. Unknow error. Script: INHERITED::ONMOUSECLICK\n");
}

// Insert does nothing when the name is taken already, so a description can be run again without
// doubling its nodes.
TEST_F(Tools, InsertMakesANamedNodeOnceFromItsPattern) {
  Run({"insert", "ok", "menu", "", "TScriptNode"});
  // The two children are btn from the fixture and the new ok, which is appended after it.
  ASSERT_EQ(menu_->GetChildCount(), 2);
  TSimpleNode* ok = menu_->GetChild(1);
  EXPECT_EQ(ok->GetName(), "ok");
  EXPECT_EQ(ok->ClassName(), "TScriptNode");
  EXPECT_EQ(ok->GetParent(), menu_);
  EXPECT_EQ(ok->GetPattern(), nullptr);
  Run({"insert", "ok", "menu", "", "TScriptNode"});  // already there: nothing
  Run({"insert", "btn", "menu", "", "TScriptNode"});
  EXPECT_EQ(menu_->GetChildCount(), 2);

  // From a pattern: its settings, recorded as the pattern.
  Run({"insert", "copy", "desktop", "btn", "TScriptNode"});
  // The new node is the desktop's last child. The cast is needed because hooks are read through
  // TScriptNode and GetChild gives the simpler node type.
  auto* copy = dynamic_cast<TScriptNode*>(desk_->GetChild(desk_->GetChildCount() - 1));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetName(), "copy");
  EXPECT_EQ(copy->GetPattern(), button_);
  EXPECT_EQ(copy->GetHook(TScriptNode::ONMOUSECLICK), "clicked = slf");
  EXPECT_TRUE(capture_.Messages().empty());

  // Only interface nodes enter the tree.
  gClassManager->RegisterClass<TNotANode>("TNotANode");
  // The class manager knows this class by name, so the refusal comes from its not being an
  // interface node and not from an unknown name.
  Run({"insert", "odd", "menu", "", "TNotANode"});
  // The class manager is shared by the tests, so the class is taken out again at once, before the
  // checks.
  gClassManager->UnregisterClass("TNotANode");
  EXPECT_EQ(menu_->GetChildCount(), 2);
  // The report repeats the whole command, each token followed by a line break, and the refused
  // object has not joined menu.
  EXPECT_EQ(capture_.LastMessage(), "TiTools.RunScript fault. Unknow error. Script: insert\nodd\nmenu\n\nTNotANode\n");
}

// The depth limit is checked against the deepest node an insert would bring, not only against the
// place of the new node itself.
TEST_F(Tools, InsertKeepsTheTreeWithinItsDepth) {
  // menu is on level 1; a chain below it down to the last allowed level.
  std::string parent = "menu";
  // After the loop parent names the node on level kMaxDepth, the last one that may exist.
  for (int32_t level = 2; level <= TSimpleNode::kMaxDepth; ++level) {
    const std::string name = "level" + std::to_string(level);
    Run({"insert", name, parent, "", "TScriptNode"});
    parent = name;
  }
  uint8_t fault = 0;
  TSimpleNode* deepest = desk_->ChildByName(fault, parent, false);
  ASSERT_NE(deepest, nullptr);
  EXPECT_TRUE(capture_.Messages().empty());

  const std::string refused = "TDesktop.RunScript fault: the tree would be deeper than " +
                              std::to_string(TSimpleNode::kMaxDepth) + " levels at ";
  // One level below the deepest node is kMaxDepth + 1, so even a single node is refused.
  Run({"insert", "below", parent, "", "TScriptNode"});
  EXPECT_EQ(capture_.LastMessage(), refused + "below");
  EXPECT_EQ(deepest->GetChildCount(), 0);
  // A copy brings its pattern's depth along: the chain copied into itself.
  Run({"insert", "loop", "level10", "level2", "TScriptNode"});
  EXPECT_EQ(capture_.LastMessage(), refused + "loop");
  EXPECT_EQ(desk_->ChildByName(fault, "loop", false), nullptr);
  // The same chain below menu starts on level 2 again and ends exactly on kMaxDepth, which is
  // still allowed.
  Run({"insert", "fits", "menu", "level2", "TScriptNode"});
  EXPECT_NE(desk_->ChildByName(fault, "fits", false), nullptr);
  // CreateChild keeps the limit on its own account, for callers that do not come through
  // RunScript: it returns null and reports under its own name.
  EXPECT_EQ(deepest->CreateChild("TScriptNode", "", false), nullptr);
  EXPECT_EQ(capture_.LastMessage(), "TSimpleNode.CreateChild fault: the tree would be deeper than " +
                                        std::to_string(TSimpleNode::kMaxDepth) + " levels");
  EXPECT_EQ(deepest->GetChildCount(), 0);
}

// The new node's parent lies inside its own pattern. Attached before the copying was over, it
// would become part of what is being copied and the walk would meet itself.
TEST_F(Tools, ANodeCopiedIntoItsOwnSubtreeTakesItAsItWas) {
  Run({"insert", "outer", "desktop", "", "TScriptNode"});
  Run({"insert", "inner", "outer", "", "TScriptNode"});
  // The tree goes from outer > inner to outer > inner > again > inner.
  Run({"insert", "again", "inner", "outer", "TScriptNode"});
  uint8_t fault = 0;
  TSimpleNode* again = desk_->ChildByName(fault, "again", false);
  ASSERT_NE(again, nullptr);
  // The copy holds inner alone, not itself: it joins the tree after the copy.
  ASSERT_EQ(again->GetChildCount(), 1);
  EXPECT_EQ(again->GetChild(0)->GetName(), "inner");
  EXPECT_EQ(again->GetChild(0)->GetChildCount(), 0);
  EXPECT_TRUE(capture_.Messages().empty());
}

// Update applies its pairs one at a time and does not check the list beforehand, so pairs ahead of
// a fault keep their effect.
TEST_F(Tools, UpdateSetsPairsInOrderAndDeleteReleases) {
  Run({"update", "btn", "TICKTIME", "40", "VISIBLE"});
  EXPECT_EQ(button_->GetTickTime(), 40);  // set before the missing value fails
  EXPECT_EQ(capture_.LastMessage(),
            "TiTools.RunScript fault. Unknow error. Script: update\nbtn\nTICKTIME\n40\nVISIBLE\n");
  // Delete takes the node's name as its second token.
  Run({"delete", "btn"});
  // The destroy manager has not run yet, so the pointer is still good to ask, while the search by
  // name below already passes the released node over.
  EXPECT_TRUE(button_->IsReleased());
  uint8_t fault = 0;
  EXPECT_EQ(desk_->ChildByName(fault, "btn", false), nullptr);
  // Two tokens are an assignment whatever the first; a keyword needs three.
  Run({"erase", "ok", "now"});
  EXPECT_EQ(capture_.LastMessage(), "TiTools.RunScript fault - incorrect command: erase");
  // A malformed or unknown command is reported without setting the fault; only a node that cannot
  // be found does that, as the next test shows.
  EXPECT_EQ(fault_, 0);
}

// Each place that looks a node up has its own number in the report, so the number tells which kind
// of command failed. In the seventh case insert is short of tokens too, yet the absent parent is
// what gets reported.
TEST_F(Tools, ANodeNotFoundIsALevelOneFaultAndSetsTheFault) {
  struct Case {
    std::vector<std::string> tokens;
    const char* report;
  };
  const Case cases[] = {
      {{"FADEIN"}, "TDesktop.RunScript fault. 1"},
      {{"INHERITED::ONTICK"}, "TDesktop.RunScript fault. 2"},
      {{"nobody::FADEIN"}, "TDesktop.RunScript fault. 3"},
      {{"nobody::VISIBLE", "1"}, "TDesktop.RunScript fault. 4"},
      {{"delete", "nobody"}, "TDesktop.RunScript fault. 5"},
      {{"update", "nobody", "VISIBLE", "1"}, "TDesktop.RunScript fault. 6"},
      {{"insert", "ok", "nobody"}, "TDesktop.RunScript fault. 7"},
      {{"insert", "ok", "menu", "nobody", "TScriptNode"}, "TDesktop.RunScript fault. 8"},
  };
  // No node has this name, which makes the first two cases fail, since they depend on the running
  // node.
  tools_.currentControl = "gone";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report);
    Run(c.tokens);
    EXPECT_NE(fault_, 0);
    EXPECT_EQ(capture_.LastMessage(), c.report);
  }
  // Only btn is left under menu: when the pattern is not found, insert gives up without adding a
  // bare node.
  EXPECT_EQ(menu_->GetChildCount(), 1);  // no node without its pattern
}

class ToolsTextures : public vesk_test::DrawNodeTest {
 protected:
  ToolsTextures() {
    // The device has to be in place before drawing starts. On the way out StopDrawing runs in the
    // destructor's body, while the device_ member still exists.
    device_.Install();
    StartDrawing();
  }
  ~ToolsTextures() override { StopDrawing(); }

  vesk_test::NullDevice device_{64, 64, D3DFMT_UNKNOWN};
};

// Four nodes show images but only two different ones, so each image is counted once as a texture
// and once as a duplicate. The node with a colour alone adds nothing.
TEST_F(ToolsTextures, CountsEachTextureOfTheTreeOnceAtFourBytesAPixel) {
  node("plain", {{"COLOR", "FF0000"}});
  node("first", {{"IMAGE", "interface/button"}});
  TImageNode* group = node("group", {{"IMAGE", "blue"}});
  node("again", {{"IMAGE", "interface/button"}}, group);
  node("third", {{"IMAGE", "blue"}}, group);
  // The count covers nested nodes as well: both users of a texture already seen sit inside group.
  tools_.CountTextureMemory();
  EXPECT_EQ(tools_.textureCount, 2);
  // One texture is 64 by 32 and the other 4 by 4, so (2048 + 16) * 4 gives 8256 bytes.
  EXPECT_EQ(tools_.textureMemory, (64 * 32 + 4 * 4) * 4);
  EXPECT_EQ(tools_.duplicateTextureCount, 2);
}

// The tools script functions, called as scripts call them.
class ToolsFunctions : public vesk_test::NodeTest {
 protected:
  void Call(const std::string& command) { machine_.RunCommand(command); }
  // Looks through every message and not just the last, so a report is found even when others
  // follow it.
  bool Reported(const std::string& text) const {
    for (const std::string& message : capture_.Messages())
      if (message == text) return true;
    return false;
  }
  // Makes a Lua string literal of the text, so that a case can be put straight into a command.
  static std::string Quoted(const std::string& text) { return LuaQuote(text); }
};

TEST_F(ToolsFunctions, AWrongArgumentCountEndsTheProgram) {
  // Each call has one argument too few or too many, and the number in the report is the count the
  // function wants.
  const char* const calls[][2] = {
      {"engine_GetLineWidth('a')", "engine_GetLineWidth: NumElements<>2"},
      {"engine_GetDirContent()", "engine_GetDirContent: NumElements<>1"},
      {"engine_CreateDir('a', 'b')", "engine_CreateDir: NumElements<>1"},
      {"engine_RemoveDir()", "engine_RemoveDir: NumElements<>1"},
      {"engine_GetIniParam()", "engine_GetIniParam: NumElements<>1"},
      {"engine_SetIniParam('sound')", "engine_SetIniParam: NumElements<>2"},
      {"engine_GetFov(1)", "engine_GetFov: NumElements<>0"},
      {"engine_SetFov()", "engine_SetFov: NumElements<>1"},
      {"engine_GetGeneralVolume(1)", "engine_GetGeneralVolume: NumElements<>0"},
      {"engine_SetGeneralVolume()", "engine_SetGeneralVolume: NumElements<>1"},
      {"engine_AnsiStr2HexString()", "engine_AnsiStr2HexString: NumElements<>1"},
      {"engine_HexStr2AnsiString('a', 'b')", "engine_HexStr2AnsiString: NumElements<>1"},
      {"engine_UpperCase()", "engine_UpperCase: NumElements<>1"},
      {"engine_GetTime(0)", "engine_GetTime: NumElements<>0"},
  };
  for (const auto& [call, report] : calls) {
    SCOPED_TRACE(call);
    // What would end the program arrives in the tests as a ReportedFatal exception, so the loop
    // can go on to the next call.
    EXPECT_THROW(Call(call), ReportedFatal);
    EXPECT_TRUE(Reported(report));
  }
}

// NaN, infinities and 1e308 went into the settings and the text layer as
// they were; they are bad numbers as malformed text is.
TEST_F(ToolsFunctions, NumbersBeyondASingleAreReportedAsBadNumbers) {
  // Kept to show at the end that none of the refused values reached the setting.
  const TVarValue previous = gIniVars->Get("sound");
  // 1e308 is an ordinary number to Lua, whose numbers are doubles, but a single ends near 3.4e38.
  for (const char* value : {"0/0", "1/0", "-1/0", "1e308"}) {
    for (const std::string function : {"engine_SetIniParam('sound', ", "engine_GetLineWidth('text', "}) {
      const std::string call = function + value + ")";
      // The index of the first message this call will add; the assertion after the call makes sure
      // that it exists before it is read.
      const size_t before = capture_.Messages().size();
      EXPECT_THROW(Call(call), ReportedFatal) << call;
      ASSERT_GT(capture_.Messages().size(), before) << call;
      // Searching backwards from position 0 can only match at the very start, so this compares the
      // beginning and leaves out the part that depends on the value.
      EXPECT_EQ(capture_.Messages()[before].rfind("Exception zks2f: _str=", 0), 0u) << capture_.Messages()[before];
    }
  }
  EXPECT_EQ(gIniVars->Get("sound"), previous);
}

// Kept outside the test so that the clock, a lambda without captures, can read it.
TLocalTime gFixedTime;

// Two digits is a minimum and not a fixed width: 45 is written as "45", while 345 keeps all three
// digits and makes the text nine characters long.
TEST_F(ToolsFunctions, GetTimeWritesEachFieldWithAtLeastTwoDigits) {
  SetToolsClock([] { return gFixedTime; });
  struct Case {
    TLocalTime time;
    const char* text;
  };
  const Case cases[] = {
      {{13, 4, 5, 6}, "13040506"},
      {{9, 5, 7, 45}, "09050745"},
      {{9, 5, 7, 345}, "090507345"},
      {{0, 0, 0, 0}, "00000000"},
  };
  for (const Case& c : cases) {
    gFixedTime = c.time;
    EXPECT_EQ(lua("engine_GetTime()"), c.text);
  }
  SetToolsClock(nullptr);
  // This time is not known beforehand, so only the length is checked: four fields of at least two
  // digits.
  EXPECT_GE(lua("engine_GetTime()").size(), 8u);
}

// Letters change one for one, so ß, whose capital form is two letters, stays as it is. A hex text
// is changed by the characters it stands for and comes back as hex: 043F becomes 041F and 0069
// becomes 0049.
TEST_F(ToolsFunctions, UpperCaseByCodePointAndHexTexts) {
  const char* const cases[][2] = {
      {"abc xyz 09", "ABC XYZ 09"},
      {"привет, ёжик", "ПРИВЕТ, ЁЖИК"},
      {"çà ÿ straße ąę ı", "ÇÀ Ÿ STRAßE ĄĘ I"},
      {"@043F0069@", "@041F0049@"},
  };
  for (const auto& [text, upper] : cases) EXPECT_EQ(lua("engine_UpperCase(" + Quoted(text) + ")"), upper) << text;
}

// Each character is four hex digits between the two @ signs, so Ж is 0416 and a is 0061. Text
// without the signs comes back unchanged.
TEST_F(ToolsFunctions, HexTextsBothWays) {
  EXPECT_EQ(lua("engine_AnsiStr2HexString('Жa')"), "@04160061@");
  EXPECT_EQ(lua("engine_HexStr2AnsiString('@04160061@')"), "Жa");
  EXPECT_EQ(lua("engine_HexStr2AnsiString('plain')"), "plain");
}

TEST_F(ToolsFunctions, DirectoryContentByWindowsMasksSortedIgnoringCase) {
  Call("engine_CreateDir('dir')");
  // Each temporary stream creates an empty file and closes it at once.
  for (const char* name : {"b.TXT", "A.txt", "abc.txt", "c.dat", "noext"}) std::ofstream("dir/" + std::string(name));
  Call("engine_CreateDir('dir/Sub')");
  Call("engine_CreateDir('dir/x/y')");  // one level only, unreported
  // As on Windows, *.* also takes names without a dot, such as noext and Sub. A ? stands for one
  // character, so abc.txt is left out. Sorting by plain byte values would put Sub ahead of
  // abc.txt.
  const char* const cases[][2] = {
      {"dir/*.*", "A.txt,abc.txt,b.TXT,c.dat,noext,Sub"},
      {"DIR/*.txt", "A.txt,abc.txt,b.TXT"},
      {"dir/?.txt", "A.txt,b.TXT"},
      {"dir/A*", "A.txt,abc.txt"},
      {"dir/*", "A.txt,abc.txt,b.TXT,c.dat,noext,Sub"},
      {"dir/none.*", ""},
      {"missing/*.*", ""},
  };
  for (const auto& [mask, names] : cases)
    EXPECT_EQ(lua("table.concat(engine_GetDirContent(" + Quoted(mask) + "), ',')"), names) << mask;
  // Since x did not exist, y could not be made in it, and x was not made on the way.
  EXPECT_FALSE(std::filesystem::exists("dir/x"));

  Call("engine_RemoveDir('dir')");        // not empty: stays
  Call("engine_RemoveDir('dir/noext')");  // a file: stays
  // The directory was created as Sub, so this also shows that case does not matter when removing.
  Call("engine_RemoveDir('dir/sub')");
  EXPECT_TRUE(std::filesystem::exists("dir/noext"));
  EXPECT_FALSE(std::filesystem::exists("dir/Sub"));
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(ToolsFunctions, IniParametersAsRoundedIntegers) {
  const TVarValue previous = gIniVars->Get("sound");
  Call("engine_SetIniParam('sound', 2.5)");
  EXPECT_EQ(gIniVars->Get("sound"), TVarValue(int32_t{2}));
  Call("engine_SetIniParam('SOUND', 7.6)");
  EXPECT_EQ(lua("engine_GetIniParam('sound')"), "8");
  // The settings outlive this test, so the old value goes back.
  gIniVars->Put("sound", previous);
  EXPECT_THROW(Call("engine_GetIniParam('nosuch')"), ReportedFatal);
}

TEST_F(ToolsFunctions, GeneralVolumeOfTheSoundCore) {
  // Moving the core out leaves the global null, which is the state the first call is meant to
  // meet.
  std::unique_ptr<TSoundCore> previous = std::move(gSoundCore);
  EXPECT_THROW(Call("engine_GetGeneralVolume()"), ReportedFatal);
  EXPECT_TRUE(Reported("function engine_GetGeneralVolume"));
  gSoundCore = std::make_unique<TSoundCore>();
  Call("engine_SetGeneralVolume(49.6)");
  EXPECT_EQ(lua("engine_GetGeneralVolume()"), "50");
  // Replaces the test's core with the one that was there before, for the tests that follow.
  gSoundCore = std::move(previous);
}

TEST_F(ToolsFunctions, FieldOfViewOfTheGameCamera) {
  // Puts both camera globals back when the test ends, on whatever path it leaves.
  vesk_test::RestoreGlobals<TGameCamera*, IViewportCamera*> restore(gGameCamera, gGameCameraCamera);
  gGameCamera = nullptr;
  EXPECT_THROW(Call("engine_GetFov()"), ReportedFatal);
  EXPECT_TRUE(Reported("function engine_GetFov"));
  {
    TGameCamera camera;
    camera.CreateCamera();
    gGameCamera = &camera;
    Call("engine_SetFov(60.4)");
    // Only the value handed to the script is rounded; the camera itself keeps 60.4.
    EXPECT_EQ(lua("engine_GetFov()"), "60");
    EXPECT_FLOAT_EQ(camera.GetFOV(), 60.4f);
    // What no single holds is a bad number, reported as its text converts.
    for (const char* number : {"1e308", "math.huge", "-(0/0)"}) {
      EXPECT_THROW(Call(std::string("engine_SetFov(") + number + ")"), ReportedFatal) << number;
      // The expected text comes from Lua's own tostring, because the spelling of infinity and NaN
      // differs between platforms.
      EXPECT_TRUE(Reported("Exception zks2f: _str=" + lua("tostring(" + std::string(number) + ")") + ": engine_SetFov"))
          << number;
      EXPECT_FLOAT_EQ(camera.GetFOV(), 60.4f) << number;
    }
    // The camera is local to this block, so the global must let go of it before the block ends.
    gGameCamera = nullptr;
  }
}

TEST_F(ToolsFunctions, LineWidthThroughTheTextLayer) {
  vesk_test::RestoreGlobals<TTextLayer*, float> restore(gTextLayer, gScaleX);
  // With a scale of one the widths below are plain sums of glyph widths.
  gScaleX = 1.0f;
  vesk_test::FakeFontLib& library = *new vesk_test::FakeFontLib;
  auto* output = new vesk_test::SpyTextOut;
  output->library = &library;
  {
    TTextLayer layer(output);
    gTextLayer = &layer;
    // The size loses its fraction: 12.9 counts as 12, and three glyphs make 36, where rounding up
    // would give 39.
    EXPECT_EQ(lua("engine_GetLineWidth('abc', 12.9)"), "36");  // glyphs as wide as the size
    // The markup pair #1 takes no width, which leaves two glyphs of 10.
    EXPECT_EQ(lua("engine_GetLineWidth('#1ab', 10)"), "20");
    // The text is decoded before it is measured, so it counts as the two letters AB.
    EXPECT_EQ(lua("engine_GetLineWidth('@00410042@', 10)"), "20");
    EXPECT_EQ(tools_.TextWidth(u"abc", 7.0f), 21);
  }
  gDestroyManager->Process();
  // The output holds a pointer to the library, so the library goes last, after the destroy
  // manager's pass.
  library.Free();
}

}  // namespace
