/*
 * Drives a desktop root node and its children through ticks, drawing, mouse dispatch and name
 * lookup, then through Lua commands that reach the same nodes by name or by handle. Nodes leave in
 * two steps: a delete or Release marks them, and gDestroyManager->Process() frees them, so what a
 * test expects depends on which side of Process() it looks. Outcomes are read back from Lua
 * globals set by hooks, from the captured messages, and from the dump files that failed lookups
 * write to the working directory. The closing tests use the colour table, the cursor and the
 * interface start-up without the node fixture, swapping the engine globals they touch.
 */
#include "interface/IE_DeskTop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_ScriptFunctions.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_TextLayer.h"
#include "tests/interface/IE_FixedWidthText.h"
#include "tests/interface/IE_NodeFixture.h"
#include "tests/support/FreePtr.h"

namespace {

using vesk_test::ReportedFatal;
using vesk_test::TTestNode;

class DeskTop : public vesk_test::NodeTest {
 protected:
  // Returns the tree dumps in the working directory, sorted by name because directory order is
  // unspecified. The sort is by character code, so "DesktopTree_ALL_" comes before
  // "DesktopTree_All_For_Debug_" ('L' is below 'l'), and callers rely on that for front() and
  // back().
  std::vector<std::string> dumpFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
      if (entry.path().filename().string().rfind("DesktopTree_", 0) == 0) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(DeskTop, IsTheRootNodeOfTheVirtualScreen) {
  EXPECT_EQ(desk_->GetName(), "desktop");
  EXPECT_EQ(desk_->GetParent(), nullptr);
  EXPECT_TRUE(desk_->GetVisible());
  const RECT rect = desk_->GetAbsoluteRect();
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 1024);
  EXPECT_EQ(rect.bottom, 768);
}

TEST_F(DeskTop, TicksTheTreeWithAtMost100Ms) {
  auto* node = add(desk_, "timer");
  // "ticks or 0" lets the first run count from an unset global.
  node->SetProperty("ONTICK", "ticks = (ticks or 0) + 1");
  node->SetProperty("TICKTIME", "200");
  desk_->Update(250);  // 100 ms reach the node
  // A Lua global that was never set reads back as "", which is how the tests here show that a hook
  // has not run.
  EXPECT_EQ(lua("ticks"), "");
  // The second update brings the node to 100 + 100 = 200 ms, which meets its TICKTIME. Unclamped,
  // the first 250 ms would already have fired the hook.
  desk_->Update(250);
  EXPECT_EQ(lua("ticks"), "1");
}

TEST_F(DeskTop, GetChildAnswersFromTheNameIndexOnceFound) {
  auto* menu = add(desk_, "menu");
  auto* ok = add(menu, "ok");
  // Starts at a value that is not expected, so the 0 checked below must have been written by
  // GetChild.
  uint8_t fault = 9;
  EXPECT_EQ(desk_->GetChild(fault, "ok", true), ok);
  EXPECT_EQ(fault, 0);
  // The found node sits at the front of the index, which is what the second lookup depends on.
  EXPECT_EQ(tools_.nameIndex.Entries().front(), ok);
  // Moved elsewhere in the tree, the node is still found through the index;
  // a tree walk from the desktop no longer could.
  menu->RemoveChild(ok);
  auto* other = add(desk_, "other");
  ok->SetParent(other);
  other->AddChild(ok, false);
  EXPECT_EQ(desk_->GetChild(fault, "ok", true), ok);
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(DeskTop, GetChildOfAnUnknownNameDumpsTheTreeAndReportsOnLevelOne) {
  add(desk_, "menu");
  uint8_t fault = 0;
  // With false as the last argument a miss is quiet: null comes back, fault stays 0 and no dump is
  // written. The same miss with true sets fault to 2, reports twice and dumps the tree.
  EXPECT_EQ(desk_->GetChild(fault, "nothing", false), nullptr);
  EXPECT_EQ(fault, 0);
  EXPECT_TRUE(dumpFiles().empty());
  EXPECT_EQ(desk_->GetChild(fault, "nothing", true), nullptr);
  EXPECT_EQ(fault, 2);
  ASSERT_EQ(capture_.Messages().size(), 2u);
  EXPECT_EQ(capture_.Messages()[0], "TSimpleNode.ChildByName fault: incorect name: nothing");
  EXPECT_EQ(capture_.Messages()[1],
            "TDesktop.GetChild fault: control not found. See file \"[DesktopTree]_All_For_Debug\"... ");
  // Each fault output writes a full dump too; the lookup adds its own.
  std::vector<std::string> files = dumpFiles();
  // The two kinds of dump have different prefixes, so a miss leaves at least one file of each.
  // Names carry a time of day, so the exact number of files is not checked.
  ASSERT_GE(files.size(), 2u);
  EXPECT_EQ(files.front().substr(0, 16), "DesktopTree_ALL_");
  const std::string debugDump = files.back();
  EXPECT_EQ(debugDump.substr(0, 26), "DesktopTree_All_For_Debug_");
  // The time stamp differs from run to run, so the length of the name is compared instead of its
  // text.
  EXPECT_EQ(debugDump.size(), std::string("DesktopTree_All_For_Debug_hhnnss.txt").size());
  std::ifstream in(debugDump);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "-- Desktop controls list. WriteFlag = All_For_Debug\n"
            "addControl(\"desktop->menu\",\"vesk_test::TTestNode\",{ }) \n"
            "-- Controls counter = 1\n");
  // Dumps left behind would break a later check that no dump exists.
  for (const std::string& file : files) std::filesystem::remove(file);
}

TEST_F(DeskTop, DrawPaintsTheVisibleTreeOnceScriptsAreReady) {
  add(desk_, "shown");
  add(desk_, "hidden")->SetVisible(false);
  desk_->Draw();
  EXPECT_TRUE(record_.empty());
  desk_->scriptsReady = true;
  // Scripts are ready from here on, so the empty record now shows the effect of the mode alone.
  desk_->mode = IMHIDEINTERFACE;
  desk_->Draw();
  EXPECT_TRUE(record_.empty());
  desk_->mode = IMGAME;
  desk_->Draw();
  EXPECT_EQ(record_, std::vector<std::string>{"paint shown"});
  record_.clear();
  desk_->UpdateVisibleNodes();
  desk_->UpdateAllNodes();
  // UpdateVisibleNodes gives the first entry and UpdateAllNodes the other two: hiding a node takes
  // it out of the first walk but not out of the second.
  EXPECT_EQ(record_, (std::vector<std::string>{"update shown", "update shown", "update hidden"}));
}

// A node that writes its text into the pass, as text nodes do.
class TTextNode : public TTestNode {
 public:
  // Writes to the global layer, so gTextLayer must point at the test's layer before the desktop
  // draws.
  void Paint() override { gTextLayer->AddLine(10, 20, 0.0f, false, u"hi"); }
};

TEST_F(DeskTop, DrawIsOneTextPassAroundThePaintedTree) {
  // Declared before the layer so that it is destroyed after it; the output keeps a plain pointer
  // to this library.
  vesk_test::FakeFontLib fonts;
  auto* output = new vesk_test::SpyTextOut();
  output->library = &fonts;
  vesk_test::RestoreGlobals<TTextLayer*> restore(gTextLayer);
  TTextLayer layer(output);
  gTextLayer = &layer;
  add<TTextNode>(desk_, "label");
  desk_->scriptsReady = true;
  // Stands for text left from before the pass. Draw must drop it, or two lines would be found
  // below.
  layer.AddLine(0, 0, 0.0f, false, u"last frame");
  desk_->Draw();
  ASSERT_EQ(layer.Lines().size(), 1u);
  EXPECT_EQ(layer.Lines()[0]->text, u"hi");
  EXPECT_EQ(output->Drawn(), u"hi");
  EXPECT_EQ(output->flushes, 1);
  desk_->Draw();
  // Still one line after a second Draw: lines do not pile up from pass to pass, and each of the
  // two passes flushes once.
  EXPECT_EQ(layer.Lines().size(), 1u);
  EXPECT_EQ(output->flushes, 2);
}

// The scripts' direct access to nodes: by name through the desktop, by handle
// through the registry, checked alive and of a node class.
TEST_F(DeskTop, ScriptFunctionsReachNodesByNameAndHandle) {
  auto* button = add(desk_, "button");
  const std::string hex = lua("get_hex('button')");
  // The text form of a handle is "$" and eight hex digits, nine characters in all. The fast
  // functions take this text in place of a name.
  EXPECT_EQ(hex, "$" + IdToHex8(button->Handle()));
  EXPECT_EQ(hex.size(), 9u);
  EXPECT_EQ(lua("get_visible('button')"), "1");
  machine_.RunCommand("setfast_visible('" + hex + "', 0)");
  EXPECT_FALSE(button->GetVisible());
  EXPECT_EQ(lua("getfast_visible('" + hex + "')"), "0");
  EXPECT_EQ(lua("get_visible('button')"), "0");
  // A fractional number such as 1.2 counts as visible, just as 1 would.
  machine_.RunCommand("setfast_visible('" + hex + "', 1.2)");
  EXPECT_TRUE(button->GetVisible());
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(DeskTop, HandlesThatNameNoLiveNodeAreFatalNeverFollowed) {
  auto* gone = add(desk_, "gone");
  // Taken while the node is alive; after Process() below the text names a handle whose object is
  // gone.
  const std::string staleHex = gone->HexHandle();
  gone->Release();
  gDestroyManager->Process();
  // A live object that is not a node: its handle is valid, so the class check has to refuse it.
  class TPlain : public TEngineObject {};
  vesk_test::FreePtr<TPlain> plain(new TPlain());
  const std::string plainHex = "$" + IdToHex8(plain->Handle());
  struct Case {
    std::string call;
    std::string text;
  };
  // In order: a freed handle, a live object of the wrong class, two texts that are no handle, and
  // two unknown names. Handle faults quote the text they were given, name faults only the
  // function.
  const Case cases[] = {
      {"getfast_visible('" + staleHex + "')", "Exception zks2i: _str=" + staleHex + ": getfast_visible"},
      {"getfast_visible('" + plainHex + "')", "Exception zks2i: _str=" + plainHex + ": getfast_visible"},
      {"setfast_visible('$zz', 1)", "Exception zks2i: _str=$zz: setfast_visible"},
      {"getfast_visible('')", "Exception zks2i: _str=: getfast_visible"},
      {"get_hex('nothing')", "get_hex fault"},
      {"get_visible('nothing')", "get_visible fault"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_THROW(machine_.RunCommand("a = " + c.call), ReportedFatal);
    // Searches the whole list, since a failed lookup by name can add messages of its own around
    // the expected one.
    EXPECT_NE(std::find(capture_.Messages().begin(), capture_.Messages().end(), c.text), capture_.Messages().end());
  }
  for (const std::string& file : dumpFiles()) std::filesystem::remove(file);
}

// engine_Desktop and its further names set and run hand their arguments as
// texts to the description commands.
TEST_F(DeskTop, EngineDesktopRunsDescriptionCommands) {
  auto* menu = add(desk_, "menu");
  auto* button = add(menu, "btn");
  // The hook passes a property and a value but no node name, so the target has to come from the
  // node whose hook is running.
  button->SetProperty("ONMOUSECLICK", "clicked = slf; engine_Desktop('VISIBLE', 0)");
  machine_.RunCommand("set('btn::ONMOUSECLICK')");
  EXPECT_EQ(lua("clicked"), "btn");
  EXPECT_FALSE(button->GetVisible());  // the assignment went to the node whose hook ran
  // Arguments are joined with a space before each one, hence the leading space. The number 0
  // arrives as the text "0".
  EXPECT_EQ(LastDesktopScript(), " VISIBLE 0");

  machine_.RunCommand("run('insert', 'ok', 'menu', '', 'TScriptNode')");
  ASSERT_EQ(menu->GetChildCount(), 2);
  EXPECT_EQ(menu->GetChild(1)->GetName(), "ok");
  EXPECT_EQ(menu->GetChild(1)->ClassName(), "TScriptNode");
  // Inserting a name that is already there adds nothing: the count stays at 2 and no message is
  // reported.
  machine_.RunCommand("run('insert', 'ok', 'menu', '', 'TScriptNode')");
  EXPECT_EQ(menu->GetChildCount(), 2);
  // One update can carry several property and value pairs. The number 40 is turned into text on
  // the way, and "onTick" matches the hook despite its case.
  machine_.RunCommand("engine_Desktop('update', 'ok', 'TICKTIME', 40, 'onTick', 'ticked = slf')");
  auto* ok = dynamic_cast<TScriptNode*>(menu->GetChild(1));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->GetTickTime(), 40);
  EXPECT_EQ(ok->GetHook(TScriptNode::ONTICK), "ticked = slf");
  EXPECT_TRUE(capture_.Messages().empty());

  // A bad command is reported but not thrown, so RunCommand returns and the test goes on. The same
  // holds for the unknown node below.
  machine_.RunCommand("engine_Desktop('erase', 'ok', 'now')");
  EXPECT_EQ(capture_.LastMessage(), "TiTools.RunScript fault - incorrect command: erase");
  machine_.RunCommand("engine_Desktop('nothing::ONMOUSECLICK')");
  // Two spaces follow the equals sign: one belongs to the message, the other is the leading space
  // of the joined script.
  EXPECT_EQ(capture_.LastMessage(), "engine_Desktop fault: script =  nothing::ONMOUSECLICK");
  for (const std::string& file : dumpFiles()) std::filesystem::remove(file);
}

// A close button whose click hook deletes the panel it sits on: the
// dispatch ends at the button, later walks skip the released nodes, and the
// end of the frame frees them (the sanitizer build checks every access).
TEST_F(DeskTop, AClickHookDeletingItsOwnPanel) {
  auto* panel = add(desk_, "Panel");
  panel->hit = true;
  panel->SetProperty("ONMOUSEUP", "panelUp = slf");
  auto* close = add(panel, "Close");
  close->hit = true;
  close->SetProperty("ONMOUSECLICK", "run('delete', 'Panel')");
  close->SetProperty("ONMOUSEUP", "closeUp = slf");
  add(close, "Icon")->hit = true;
  // Sits outside the deleted panel, so its tick shows that walks still get past the released
  // nodes.
  add(desk_, "Below")->SetProperty("ONTICK", "belowTicked = slf");

  desk_->NoteLeftPress();
  EXPECT_EQ(desk_->DispatchMouseButton(5, 5, 0, 0), close->GetChild(0));
  // With the icon hidden, the same point now lands on the button beneath it, so the click reaches
  // the node that has the hook.
  close->GetChild(0)->SetProperty("VISIBLE", "0");
  EXPECT_EQ(desk_->DispatchMouseButton(5, 5, 0, 0), close);
  // The change of the third argument from 0 to 1 sets off the click hook, which deletes the panel.
  // The call still returns the button, and neither ONMOUSEUP hook runs afterwards.
  EXPECT_EQ(desk_->DispatchMouseButton(5, 5, 1, 0), close);
  EXPECT_EQ(lua("closeUp"), "");
  EXPECT_EQ(lua("panelUp"), "");
  // Both nodes can still be read here because they are only marked as released; after Process()
  // below these pointers must not be used.
  EXPECT_TRUE(close->IsReleased());
  EXPECT_TRUE(panel->IsReleased());
  desk_->DispatchMouseMove(5, 5);
  desk_->Update(16);
  desk_->UpdateVisibleNodes();
  desk_->Draw();
  EXPECT_EQ(lua("belowTicked"), "Below");
  gDestroyManager->Process();
  // Process() also takes the freed panel out of the desktop's child list, leaving its sibling.
  ASSERT_EQ(desk_->GetChildCount(), 1);
  EXPECT_EQ(desk_->GetChild(0)->GetName(), "Below");
  EXPECT_TRUE(capture_.Messages().empty());
}

// The same from a hook in the middle of a walk that goes on: the move
// reaches every hit node, so the walk continues past the hook that emptied
// the list it walks.
TEST_F(DeskTop, AMouseOverHookDeletingItsPanelMidWalk) {
  auto* panel = add(desk_, "Panel");
  // Added before "Second", so its hook deletes the panel while the sibling is still waiting for
  // its turn in the walk.
  auto* first = add(panel, "First");
  first->hit = true;
  first->SetProperty("ONMOUSEOVER", "run('delete', 'Panel')");
  auto* second = add(panel, "Second");
  second->hit = true;
  second->SetProperty("ONMOUSEOVER", "secondOver = slf");
  auto* after = add(desk_, "After");
  after->hit = true;
  after->SetProperty("ONMOUSEMOVE", "afterMoved = slf");
  desk_->DispatchMouseMove(5, 5);
  // The released sibling gets no hook, although it was hit and its memory is still there.
  EXPECT_EQ(lua("secondOver"), "");
  EXPECT_EQ(lua("afterMoved"), "After");
  EXPECT_TRUE(second->IsReleased());
  gDestroyManager->Process();
  EXPECT_EQ(desk_->GetChildCount(), 1);
  EXPECT_TRUE(capture_.Messages().empty());
}

// Scripts may name the desktop in a delete; the root stays, with its tree.
TEST_F(DeskTop, TheDesktopIsNeverReleased) {
  add(desk_, "menu");
  machine_.RunCommand("run('delete', 'desktop')");
  EXPECT_EQ(capture_.LastMessage(), "TDeskTop.Release fault: the desktop is never released");
  gDestroyManager->Process();
  EXPECT_FALSE(desk_->IsReleased());
  EXPECT_EQ(desk_->GetName(), "desktop");
  ASSERT_EQ(desk_->GetChildCount(), 1);
  EXPECT_EQ(desk_->GetChild(0)->GetName(), "menu");
}

TEST(InterfaceStartUp, MakesTheColourTableAndToolsAndRegistersTheNodeClasses) {
  vesk_test::RestoreGlobals<TiTools*, TSysColorTable*> restore(gTiTools, gSysColorTable);
  // Cleared so that the objects checked below are the ones made by the start-up call; the restore
  // object puts the previous pointers back.
  gTiTools = nullptr;
  gSysColorTable = nullptr;
  const char* const classes[] = {"TSensNode", "TScriptNode", "TPolygonNode", "TImageNode"};
  // The class manager is shared by the whole process. Remembering what was registered lets the
  // test unregister just the classes it added itself.
  std::vector<bool> registeredBefore;
  for (const char* name : classes) registeredBefore.push_back(gClassManager->IsRegistered(name));
  IE_InitInterfaceEngine();
  // The test owns what start-up made. These owners are declared after the restore object, so both
  // objects are deleted before the old pointers return.
  std::unique_ptr<TiTools> tools(gTiTools);
  std::unique_ptr<TSysColorTable> colours(gSysColorTable);
  ASSERT_NE(tools, nullptr);
  ASSERT_NE(colours, nullptr);
  // Index 0 is fully transparent black and the other entries are opaque. The loop reads one entry
  // per table colour, so this list must grow with kCount.
  const uint32_t table[] = {0x00000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                            0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF7F7F7Fu};
  for (int32_t i = 0; i < TSysColorTable::kCount; ++i) EXPECT_EQ(colours->GetColor(i), table[i]) << i;
  for (size_t i = 0; i < std::size(classes); ++i) {
    EXPECT_TRUE(gClassManager->IsRegistered(classes[i])) << classes[i];
    if (!registeredBefore[i]) gClassManager->UnregisterClass(classes[i]);
  }
}

TEST(SysColorTable, SetColorValueTakesSixOrEightDigitsWithinTheTable) {
  vesk_test::ErrorCapture capture;
  vesk_test::RestoreGlobals<TiTools*> restore(gTiTools);
  gTiTools = nullptr;
  TSysColorTable table;
  EXPECT_EQ(table.GetColor(2), 0xFF00FF00u);
  EXPECT_EQ(table.GetColor(0), 0x00000000u);
  // Six digits leave out the alpha, which becomes FF: "00FF80" gives 0xFF00FF80. Eight digits are
  // taken as written, alpha first.
  table.SetColorValue(3, "00FF80");
  EXPECT_EQ(table.GetColor(3), 0xFF00FF80u);
  table.SetColorValue(3, "8000FF80");
  EXPECT_EQ(table.GetColor(3), 0x8000FF80u);
  // Six characters that are not hex give opaque white without a fatal report; the slot does not
  // keep its former colour.
  table.SetColorValue(4, "nothex");
  EXPECT_EQ(table.GetColor(4), 0xFFFFFFFFu);
  // Index 10 is one past the last colour, and both writing and reading there are fatal.
  EXPECT_THROW(table.SetColorValue(10, "00FF80"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TSysColorTable.SetColorValue fault - wrong color: 00FF80");
  EXPECT_THROW(table.GetColor(10), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.LastMessage(), "TSysColorTable.GetColor fault: invalid color index - 10");
}

TEST(Cursor, MovesClampedAndTellsTheScripts) {
  vesk_test::ErrorCapture capture;
  TLuaMachine machine;
  machine.Open();
  // Declared after the machine, so the global pointer is restored before the machine it points to
  // is destroyed.
  vesk_test::RestoreGlobals<TLuaMachine*> restore(gLuaMachine);
  gLuaMachine = &machine;
  machine.RunCommand("iCursor = {SetPos = function(x, y) told = x .. ',' .. y end}");
  TICursor cursor;
  EXPECT_EQ(cursor.GetX(), 511);
  EXPECT_EQ(cursor.GetY(), 383);
  cursor.Move(2000.0f, -50.0f);
  // 511 + 2000 is held at 1023, the last column, while 383 - 50 = 333 is within range. Scripts are
  // told the clamped position.
  EXPECT_EQ(cursor.GetX(), 1023);
  EXPECT_EQ(cursor.GetY(), 333);
  EXPECT_EQ(script_GetString("told"), "1023,333");
  cursor.Move(-5000.0f, 0.6f);
  EXPECT_EQ(cursor.GetX(), 0);
  EXPECT_EQ(cursor.GetY(), 333);  // truncated
  cursor.SetX(611);
  cursor.SetY(383);
  // The centre is (511, 383), so (611, 383) lies 100 pixels to its right.
  EXPECT_EQ(cursor.DistanceFromCentre(), 100);
}

}  // namespace
