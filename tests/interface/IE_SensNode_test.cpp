/*
 * Drives the input, key, wheel, tick, update and paint walks of a desktop's node tree and checks
 * which node takes each event and in what order hooks run. Nodes report in two ways: Lua hooks
 * append to the global said, which a test reads and empties, while the fixture's nodes log paint,
 * tick and update calls in record_. Tests set a node's hit flag to decide whether the cursor is on
 * it. The last two tests change the tree from inside a click or a tick, then process the destroy
 * queue to show that the walk and the teardown both hold.
 */
#include "interface/IE_SensNode.h"

#include <gtest/gtest.h>

#include "tests/interface/IE_NodeFixture.h"

namespace {

using vesk_test::ReportedFatal;
using vesk_test::TTestNode;

// Each hook of a node appends "<hook>:<slf>;" to the Lua global said.
class Walkers : public vesk_test::NodeTest {
 protected:
  // The property value is Lua source, run when the hook fires. The "said or ''" lets the first
  // hook append although said() leaves the global nil.
  void hooks(TScriptNode* node, std::initializer_list<const char*> names) {
    for (const char* name : names)
      node->SetProperty(name, std::string("said = (said or '') .. '") + name + ":' .. slf .. ';'");
  }
  // Reading also clears, so each check sees only the hooks run since the previous call; with none
  // run the text is empty.
  std::string said() {
    std::string text = lua("said");
    machine_.RunCommand("said = nil");
    return text;
  }
};

TEST_F(Walkers, TheLaterOfTwoOverlappingSiblingsTakesTheClickBothSeeTheMove) {
  auto* under = add(desk_, "under");
  auto* over = add(desk_, "over");
  for (TTestNode* node : {under, over}) {
    node->hit = true;
    hooks(node, {"ONMOUSEDOWN", "ONMOUSEUP", "ONMOUSECLICK", "ONMOUSEOVER", "ONMOUSEMOVE"});
  }
  desk_->DispatchMouseMove(10, 10);
  EXPECT_EQ(said(), "ONMOUSEOVER:under;ONMOUSEMOVE:under;ONMOUSEOVER:over;ONMOUSEMOVE:over;");
  // The third argument is 0 for a press and 1 for a release, the fourth is the button number. The
  // return value is the node that took the event.
  EXPECT_EQ(desk_->DispatchMouseButton(10, 10, 0, 0), over);
  EXPECT_EQ(desk_->DispatchMouseButton(10, 10, 1, 0), over);
  EXPECT_EQ(said(), "ONMOUSEDOWN:over;ONMOUSECLICK:over;ONMOUSEUP:over;");
  EXPECT_FALSE(under->IsPressed());
}

TEST_F(Walkers, LeavingThePressedNodeLosesTheClickButNotTheRelease) {
  auto* button = add(desk_, "button");
  button->hit = true;
  hooks(button, {"ONMOUSECLICK", "ONMOUSEUP", "ONLMOUSEUP", "ONMOUSEOUT"});
  desk_->DispatchMouseMove(1, 1);
  desk_->DispatchMouseButton(1, 1, 0, 0);
  // Moving away with the button held runs ONMOUSEOUT and drops the pending click. Coming back
  // before the release does not restore it, so ONMOUSECLICK is missing below while both release
  // hooks run.
  button->hit = false;
  desk_->DispatchMouseMove(900, 900);
  button->hit = true;
  desk_->DispatchMouseMove(1, 1);
  EXPECT_EQ(desk_->DispatchMouseButton(1, 1, 1, 0), button);
  EXPECT_EQ(said(), "ONMOUSEOUT:button;ONMOUSEUP:button;ONLMOUSEUP:button;");
}

TEST_F(Walkers, ASecondPressWithin250MsOfInterfaceTicksIsADoubleClick) {
  auto* button = add(desk_, "button");
  button->hit = true;
  hooks(button, {"ONMOUSECLICK", "ONMOUSEDBLCLICK"});
  // The desktop is told of the left press before the nodes get it, and time advances only through
  // Update, so the gap between clicks is exact.
  auto click = [&] {
    desk_->NoteLeftPress();
    desk_->DispatchMouseButton(1, 1, 0, 0);
    desk_->DispatchMouseButton(1, 1, 1, 0);
  };
  click();
  desk_->Update(100);
  desk_->Update(100);
  click();
  // The second press comes 200 ms after the first, inside the limit, and its double click replaces
  // the plain click. The next gap is 300 ms, so that one is a single click again.
  EXPECT_EQ(said(), "ONMOUSECLICK:button;ONMOUSEDBLCLICK:button;");
  desk_->Update(100);
  desk_->Update(100);
  desk_->Update(100);
  click();
  EXPECT_EQ(said(), "ONMOUSECLICK:button;");
}

TEST_F(Walkers, ButtonHooksFollowTheButtonNumber) {
  auto* button = add(desk_, "button");
  button->hit = true;
  hooks(button, {"ONLMOUSEDOWN", "ONRMOUSEDOWN", "ONMMOUSEDOWN", "ONRMOUSEUP"});
  const int buttons[] = {0, 1, 2};
  for (int b : buttons) {
    desk_->DispatchMouseButton(1, 1, 0, b);
    desk_->DispatchMouseButton(1, 1, 1, b);
  }
  EXPECT_EQ(said(), "ONLMOUSEDOWN:button;ONRMOUSEDOWN:button;ONRMOUSEUP:button;ONMMOUSEDOWN:button;");
  // A hit node without hooks still takes the button; a missed one does not.
  auto* plain = add(desk_, "plain");
  plain->hit = true;
  EXPECT_EQ(desk_->DispatchMouseButton(1, 1, 0, 0), plain);
  plain->hit = false;
  plain->SetVisible(false);
  EXPECT_EQ(desk_->DispatchMouseButton(1, 1, 0, 0), button);
}

TEST_F(Walkers, HotKeysGoToEnabledNodesParentFirstThenLastChildFirst) {
  auto* parent = add(desk_, "parent");
  auto* first = add(parent, "first");
  auto* last = add(parent, "last");
  for (TScriptNode* node : {static_cast<TScriptNode*>(first), static_cast<TScriptNode*>(last)}) {
    node->SetHotKeyCode(45);
    hooks(node, {"ONKEYDOWN", "ONKEYUP"});
  }
  // Only one node takes the key: first has the same code but hears nothing.
  EXPECT_EQ(desk_->DispatchKey(45, 0), last);
  EXPECT_EQ(desk_->DispatchKey(45, 1), last);
  EXPECT_EQ(said(), "ONKEYDOWN:last;ONKEYUP:last;");

  last->SetVisible(false);  // visibility does not matter for keys
  EXPECT_EQ(desk_->DispatchKey(45, 0), last);
  last->SetEnabled(false);
  EXPECT_EQ(desk_->DispatchKey(45, 0), first);
  parent->SetHotKeyCode(45);
  hooks(parent, {"ONKEYDOWN"});
  EXPECT_EQ(desk_->DispatchKey(45, 0), parent);
  EXPECT_EQ(said(), "ONKEYDOWN:last;ONKEYDOWN:first;ONKEYDOWN:parent;");

  // The modifiers must equal the desktop's live flags; code -1 matches nothing.
  parent->SetHotKeyModifiers(8);
  // The parent now wants 8 while the live flags are 0, so the key falls through to first, last
  // being disabled.
  EXPECT_EQ(desk_->DispatchKey(45, 0), first);
  desk_->SetLiveModifiers(8);
  EXPECT_EQ(desk_->DispatchKey(45, 0), parent);
  desk_->SetLiveModifiers(9);
  // The comparison is for equality, not a bit test: 9 contains 8, yet the parent does not match,
  // and first wants no modifiers.
  EXPECT_EQ(desk_->DispatchKey(45, 0), nullptr);
  desk_->SetLiveModifiers(0);
  EXPECT_EQ(desk_->DispatchKey(-1, 0), nullptr);
  // With the live flags at 0 first would match, as it did above, but a disabled parent shuts its
  // whole subtree off from keys.
  parent->SetEnabled(false);
  EXPECT_EQ(desk_->DispatchKey(45, 0), nullptr);
}

TEST_F(Walkers, TickTimeRunsOnTickOnEveryThirtySecondSixteenMsTick) {
  auto* node = add(desk_, "timer");
  node->SetProperty("ONTICK", "ticks = (ticks or 0) + 1");
  node->SetProperty("TICKTIME", "500");
  // 31 ticks make 496 ms, short of 500; the 32nd reaches 512 and runs the hook.
  for (int i = 0; i < 31; ++i) node->Tick(16);
  EXPECT_EQ(lua("ticks"), "");
  node->Tick(16);
  EXPECT_EQ(lua("ticks"), "1");
  for (int i = 0; i < 32; ++i) node->Tick(16);
  EXPECT_EQ(lua("ticks"), "2");
  // A tick time of 0 runs the hook on every tick, so two ticks raise the count from 2 to 4.
  node->SetTickTime(0);
  node->Tick(16);
  node->Tick(16);
  EXPECT_EQ(lua("ticks"), "4");
}

TEST_F(Walkers, TreeWalksFollowTheirOrderAndStates) {
  auto* a = add(desk_, "a");
  add(a, "a1");
  auto* b = add(desk_, "b");
  add(b, "b1");
  b->SetVisible(false);
  a->SetTicked(false);
  // Painting skips the hidden b with its child, ticking skips the unticked a with its child but
  // still reaches hidden nodes, and UpdateTree(false) skips hidden ones. Passing true updates them
  // too.
  desk_->PaintTree();
  desk_->TickTree(16);
  desk_->UpdateTree(false);
  EXPECT_EQ(record_, (std::vector<std::string>{"paint a", "paint a1", "tick b", "tick b1", "update a", "update a1"}));
  record_.clear();
  desk_->UpdateTree(true);
  EXPECT_EQ(record_, (std::vector<std::string>{"update a", "update a1", "update b", "update b1"}));
  record_.clear();
  b->PaintTree();  // the node it starts on is painted whatever its VISIBLE
  EXPECT_EQ(record_, (std::vector<std::string>{"paint b", "paint b1"}));
}

TEST_F(Walkers, TheWheelPassesNodesThatDoNotWantIt) {
  auto* below = add(desk_, "below");
  auto* above = add(desk_, "above");
  below->hit = above->hit = true;
  hooks(below, {"ONMOUSEWHEELUP", "ONMOUSEWHEELDOWN"});
  EXPECT_EQ(desk_->DispatchMouseWheel(120), below);
  // A wheel delta of 0 counts as down, as the second entry in the text below shows.
  EXPECT_EQ(desk_->DispatchMouseWheel(0), below);
  hooks(above, {"ONMOUSEWHEELDOWN"});
  EXPECT_EQ(desk_->DispatchMouseWheel(-120), above);
  EXPECT_EQ(said(), "ONMOUSEWHEELUP:below;ONMOUSEWHEELDOWN:below;ONMOUSEWHEELDOWN:above;");
}

TEST_F(Walkers, RunByNameRunsHooksAndCommands) {
  auto* node = add(desk_, "n");
  hooks(node, {"ONMOUSECLICK"});
  // Method names are matched without regard to case; the fault message below shows the name
  // upper-cased.
  node->RunByName("onMouseClick");
  EXPECT_EQ(said(), "ONMOUSECLICK:n;");
  EXPECT_EQ(tools_.currentControl, "n");
  // The name reaches Lua as a literal, whatever it holds.
  node->SetName("it's \"n\"]] \\");
  node->RunByName("ONMOUSECLICK");
  EXPECT_EQ(said(), "ONMOUSECLICK:it's \"n\"]] \\;");
  EXPECT_THROW(node->RunByName("fadein"), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TScriptNode.ExeMethod fault - unknow Method: FADEIN");
}

// A hook that changes the tree under a walker: nodes the hook released take
// no further part, and nothing freed is touched (the sanitizer build checks).
class TreeChangingNode : public TTestNode {
 public:
  // The recorded hook runs first and the callback last, since the callback may release this very
  // node.
  void MouseClick(int32_t x, int32_t y, int32_t button) override {
    TTestNode::MouseClick(x, y, button);
    if (onClick) onClick();
  }
  void Tick(int32_t ms) override {
    TTestNode::Tick(ms);
    if (onTick) onTick();
  }
  std::function<void()> onClick;
  std::function<void()> onTick;
};

TEST_F(Walkers, AClickThatDeletesItsOwnPanelEndsTheDispatchThere) {
  auto* panel = add(desk_, "Panel");
  panel->hit = true;
  hooks(panel, {"ONMOUSEUP"});
  auto* close = add<TreeChangingNode>(panel, "Close");
  close->hit = true;
  hooks(close, {"ONMOUSEUP", "ONMOUSEOUT"});
  close->onClick = [this] { desk_->DeleteChild("Panel"); };
  EXPECT_EQ(desk_->DispatchMouseButton(5, 5, 0, 0), close);
  EXPECT_EQ(desk_->DispatchMouseButton(5, 5, 1, 0), close);
  // ONMOUSEUP normally follows ONMOUSECLICK, but the panel goes during the click, so neither the
  // button's release hook nor the panel's runs.
  EXPECT_EQ(said(), "");  // the released button runs no more hooks
  EXPECT_EQ(desk_->GetChildCount(), 0);
  desk_->DispatchMouseMove(5, 5);
  desk_->TickTree(16);
  desk_->PaintTree();
  gDestroyManager->Process();
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(Walkers, TickHooksThatReleaseAndInsertNodesKeepTheWalkSound) {
  auto* first = add(desk_, "first");
  add(first, "firstChild");
  auto* second = add(desk_, "second");
  auto* third = add<TreeChangingNode>(desk_, "third");
  // Children tick last to first: third releases both elder siblings and
  // puts two new nodes in front, which shift into the indexes still to come.
  third->onTick = [&] {
    second->Release();
    first->Release();
    add(desk_, "new1", true);
    add(desk_, "new2", true);
    third->onTick = nullptr;
  };
  desk_->TickTree(16);
  // From first, second, third at 0 to 2, the hook leaves new2, new1, third. The walk goes on at
  // index 1 with new1, then 0 with new2; third is not ticked twice, and firstChild goes unticked
  // with its released parent.
  EXPECT_EQ(record_, (std::vector<std::string>{"tick third", "tick new1", "tick new2"}));
  gDestroyManager->Process();
  ASSERT_EQ(desk_->GetChildCount(), 3);
  EXPECT_EQ(desk_->GetChild(0)->GetName(), "new2");
}

}  // namespace
