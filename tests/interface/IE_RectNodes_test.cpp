// Rectangles and hit tests, fades and their turn-round, the alpha pause,
// flashing, an object node that goes with its object, and the spin.
#include "interface/IE_RectNodes.h"

#include <gtest/gtest.h>

#include "core/Conversions.h"
#include "core/ge_global.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "interface/IE_Cursor.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

using vesk_test::ReportedFatal;

// Nodes hang under desk_ and are driven by hand: tests set properties as text, run commands, call
// Tick with chosen milliseconds and then read the state back. No frames run, so time passes for a
// node just by the ticks a test gives it.
class RectNodes : public vesk_test::NodeTest {
 protected:
  RectNodes() { lua("nil"); }
  // Each hook given appends "<hook>;" to the Lua global said.
  void hooks(TScriptNode* node, std::initializer_list<const char*> names) {
    // For ONFADEINCOMPLETE the hook's script becomes said = (said or '') .. 'ONFADEINCOMPLETE;'.
    // The "or ''" is needed because said() leaves the global nil, and joining text to nil is a Lua
    // error. Several hooks run in a row show up in their order.
    for (const char* name : names) node->SetProperty(name, std::string("said = (said or '') .. '") + name + ";'");
  }
  // Reads the record and clears it, so a call reports the hooks run since the previous call. An
  // unset global reads as empty text, which is how the tests check that no hook ran.
  std::string said() {
    std::string text = lua("said");
    machine_.RunCommand("said = nil");
    return text;
  }
  // The split into ticks matters: 5 times 100 ms is not the same as one tick of 500, since pauses
  // and flash phases are settled at tick boundaries.
  static void tick(TSensNode* node, int32_t ms, int32_t times = 1) {
    for (int32_t i = 0; i < times; ++i) node->Tick(ms);
  }

  vesk_test::RestoreGlobals<TICursor*> restoreCursor_{gCursor};
  TICursor cursor_;
};

// An engine object for object nodes to follow.
class TShip : public TEngineObject {};

TEST_F(RectNodes, AbsoluteRectangleHitTestAndCentring) {
  // HitTest takes no position; it reads the cursor through this global, so it has to point at
  // cursor_ before the cases below move it.
  gCursor = &cursor_;
  auto* panel = add<TRectNode>(desk_, "panel");
  auto* button = add<TRectNode>(panel, "button");
  panel->SetProperty("left", "100");
  // Property names match in either case, and a leading $ marks a hexadecimal value: C8 is 12 * 16
  // + 8 = 200.
  panel->SetProperty("TOP", "$C8");  // 200
  for (auto [key, value] : {std::pair{"LEFT", "10"}, {"TOP", "20"}, {"WIDTH", "30"}, {"HEIGHT", "40"}})
    button->SetProperty(key, value);
  // Parents' offsets add up: left 100 + 10 = 110 and top 200 + 20 = 220, then right 110 + 30 = 140
  // and bottom 220 + 40 = 260.
  const RECT rect = button->GetAbsoluteRect();
  EXPECT_EQ(rect.left, 110);
  EXPECT_EQ(rect.top, 220);
  EXPECT_EQ(rect.right, 140);
  EXPECT_EQ(rect.bottom, 260);
  // A node of another class in between adds nothing; the panel still does.
  auto* group = add(panel, "group");
  auto* inner = add<TRectNode>(group, "inner");
  inner->SetProperty("LEFT", "5");
  EXPECT_EQ(inner->GetAbsoluteRect().left, 105);
  EXPECT_EQ(inner->GetAbsoluteRect().top, 200);
  std::string value;
  EXPECT_TRUE(button->GetProperty("Height", value));
  EXPECT_EQ(value, "40");

  struct Case {
    int32_t x, y;
    bool hit;
  };
  // The left and top edges belong to the rectangle, the right and bottom ones do not: x hits from
  // 110 to 139 and y from 220 to 259.
  for (const Case& c : {Case{110, 220, true}, Case{139, 259, true}, Case{140, 230, false}, Case{120, 260, false},
                        Case{109, 230, false}}) {
    cursor_.SetX(c.x);
    cursor_.SetY(c.y);
    EXPECT_EQ(button->HitTest(), c.hit) << c.x << "," << c.y;
  }

  auto* square = add<TRectNode>(desk_, "square");
  square->SetWidth(11);
  square->SetHeight(11);
  // Half of 11 is 5 in whole numbers, so the square starts at 100 - 5 = 95 and covers 95 to 105,
  // with 100 in its middle pixel.
  square->CentreAt(100, 100);
  EXPECT_EQ(square->GetLeft(), 95);
  EXPECT_EQ(square->GetTop(), 95);

  EXPECT_THROW(button->SetProperty("LEFT", "ten"), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TRectNode.SetProperty fault: control - button, property - LEFT, value - ten");
}

TEST_F(RectNodes, FadeInThenTurnedRoundHalfWayOut) {
  auto* panel = add<TOpacityNode>(desk_, "panel");
  hooks(panel, {"ONFADEINCOMPLETE", "ONFADEOUTCOMPLETE"});
  panel->SetProperty("ALPHATIME", "1000");
  // Hidden first, because a fade-in asked of a visible node with no fade running does nothing.
  panel->SetVisible(false);

  // The fade-in shows the node at once, at opacity 0, and switches its type to SELF so that its
  // own value counts while it fades. The end of the fade gives the type back to PARENT.
  panel->RunByName("FADEIN");
  EXPECT_TRUE(panel->GetVisible());
  EXPECT_FLOAT_EQ(panel->GetOwnOpacity(), 0.0f);
  EXPECT_EQ(panel->GetOpacityType(), OT_SELF);
  // Opacity is the elapsed share of ALPHATIME: 500 of 1000 ms gives 0.5.
  tick(panel, 100, 5);
  EXPECT_FLOAT_EQ(panel->GetOwnOpacity(), 0.5f);
  tick(panel, 100, 5);
  EXPECT_EQ(said(), "ONFADEINCOMPLETE;");
  EXPECT_FLOAT_EQ(panel->GetOwnOpacity(), 1.0f);
  EXPECT_EQ(panel->GetOpacityType(), OT_PARENT);
  EXPECT_FALSE(panel->IsFading());
  tick(panel, 100);
  EXPECT_EQ(said(), "");  // once

  // Out again, then in, then turned round at 300 ms of the fade-in.
  panel->RunByName("FADEOUT");
  tick(panel, 1000);
  EXPECT_FALSE(panel->GetVisible());
  EXPECT_EQ(said(), "ONFADEOUTCOMPLETE;");
  panel->RunByName("FADEIN");
  tick(panel, 100, 3);
  EXPECT_NEAR(panel->GetOwnOpacity(), 0.3f, 1e-6);
  // Turning round keeps the opacity where it is, so nothing jumps on screen. The fade-out then
  // lasts the 300 ms already faded in, not the full 1000: two ticks leave 100 ms, or 0.1, and the
  // third ends it. The fade-in that was cut short does not run its completion hook.
  panel->RunByName("FADEOUT");
  EXPECT_NEAR(panel->GetOwnOpacity(), 0.3f, 1e-6);  // 1000 - 700 = 300 ms left
  tick(panel, 100, 2);
  EXPECT_NEAR(panel->GetOwnOpacity(), 0.1f, 1e-6);
  EXPECT_EQ(said(), "");
  tick(panel, 100);
  EXPECT_FLOAT_EQ(panel->GetOwnOpacity(), 0.0f);
  EXPECT_FALSE(panel->GetVisible());
  EXPECT_EQ(said(), "ONFADEOUTCOMPLETE;");
  EXPECT_EQ(panel->GetOpacityType(), OT_PARENT);
}

TEST_F(RectNodes, FadesThatHaveNothingToDoAndAFadeEndedByVisibility) {
  auto* panel = add<TOpacityNode>(desk_, "panel");
  hooks(panel, {"ONFADEINCOMPLETE", "ONFADEOUTCOMPLETE"});
  panel->SetProperty("ALPHATIME", "1000");

  panel->FadeIn();  // visible, no fade running
  EXPECT_FALSE(panel->IsFading());
  panel->SetVisible(false);
  panel->FadeOut();  // invisible
  EXPECT_FALSE(panel->IsFading());
  EXPECT_FALSE(panel->GetVisible());

  panel->FadeIn();
  tick(panel, 100);
  // Hiding the node in the middle of a fade-in ends the fade as if complete: its hook runs, the
  // type returns to PARENT and the opacity drops to 0 instead of staying at 0.1. As said() was not
  // read before, its text also shows that the two idle fades above ran no hook.
  panel->SetVisible(false);
  EXPECT_EQ(said(), "ONFADEINCOMPLETE;");
  EXPECT_FALSE(panel->IsFading());
  EXPECT_EQ(panel->GetOpacityType(), OT_PARENT);
  EXPECT_FLOAT_EQ(panel->GetOwnOpacity(), 0.0f);

  // Commands the class does not know go on to the script node's fault.
  EXPECT_THROW(panel->RunByName("SCROLLUP"), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TScriptNode.ExeMethod fault - unknow Method: SCROLLUP");
}

TEST_F(RectNodes, AlphaPauseDelaysOnlyTheNextFade) {
  auto* panel = add<TOpacityNode>(desk_, "panel");
  panel->SetProperty("ALPHATIME", "1000");
  panel->SetProperty("ALPHAPAUSE", "200");
  panel->FadeOut();
  // The pause is counted down before the opacity moves: 200 - 3 * 50 leaves 50.
  tick(panel, 50, 3);
  EXPECT_FLOAT_EQ(panel->GetOwnOpacity(), 1.0f);
  EXPECT_EQ(panel->GetAlphaPause(), 50);
  tick(panel, 50);  // the pause runs out in this tick, which goes on into the fade
  EXPECT_NEAR(panel->GetOwnOpacity(), 0.95f, 1e-6);
  // The tick that ended the pause already counted its whole 50 ms toward the fade, so 950 more
  // complete the 1000.
  tick(panel, 950);
  EXPECT_FALSE(panel->GetVisible());

  std::string value;
  EXPECT_TRUE(panel->GetProperty("ALPHAPAUSE", value));
  EXPECT_EQ(value, "0");  // not restored
  panel->FadeIn();
  tick(panel, 100);
  EXPECT_NEAR(panel->GetOwnOpacity(), 0.1f, 1e-6);
}

TEST_F(RectNodes, EffectiveOpacityFollowsTheParentWithoutMultiplying) {
  auto* plain = add<TScriptNode>(desk_, "plain");
  auto* outer = add<TOpacityNode>(plain, "outer");
  auto* inner = add<TOpacityNode>(outer, "inner");
  auto* leaf = add<TOpacityNode>(inner, "leaf");
  // SetOpacity also chooses the type: below 1 the node becomes SELF, and a value of 1 returns it
  // to PARENT, as the end of this test shows. The OPACITY property takes percent and leaves the
  // type alone.
  outer->SetOpacity(0.5f);
  EXPECT_EQ(outer->GetOpacityType(), OT_SELF);
  EXPECT_FLOAT_EQ(leaf->GetOpacity(), 0.5f);  // through inner, whose type is PARENT
  inner->SetProperty("OPACITY", "40");        // stored, the type stays PARENT
  EXPECT_FLOAT_EQ(leaf->GetOpacity(), 0.5f);
  // The nearest node up the chain with type SELF decides, so leaf now takes inner's 0.4 and outer
  // no longer matters to it.
  inner->SetProperty("OPACITYTYPE", "SELF");
  EXPECT_FLOAT_EQ(leaf->GetOpacity(), 0.4f);  // not 0.4 x 0.5
  inner->SetProperty("OPACITYTYPE", "self");  // compared as given: nothing changes
  EXPECT_EQ(inner->GetOpacityType(), OT_SELF);
  outer->SetProperty("OPACITYTYPE", "PARENT");
  outer->SetProperty("OPACITY", "70");
  EXPECT_FLOAT_EQ(outer->GetOpacity(), 0.7f);  // a parent of another class: its own
  outer->SetOpacity(1.0f);
  EXPECT_EQ(outer->GetOpacityType(), OT_PARENT);
}

TEST_F(RectNodes, FlashingByVisibilityAndForAFlashTime) {
  auto* lamp = add<TFlashNode>(desk_, "lamp");
  lamp->SetProperty("FLASHFREQUENCY", "250");
  lamp->SetProperty("FLASHVISIBLE", "1");
  // Flashing starts with the hidden phase, and each phase lasts at least 250 ms.
  lamp->SetProperty("FLASH", "1");
  EXPECT_FALSE(lamp->GetVisible());
  tick(lamp, 100, 2);
  EXPECT_FALSE(lamp->GetVisible());
  tick(lamp, 100);
  EXPECT_TRUE(lamp->GetVisible());  // 300 ms: on, the overshoot dropped
  // The phase count restarted from 0 at the switch. Had the extra 50 ms been carried over, these
  // 200 would already reach 250 and hide the lamp.
  tick(lamp, 200);
  EXPECT_TRUE(lamp->GetVisible());
  tick(lamp, 50);
  EXPECT_FALSE(lamp->GetVisible());
  std::string value;
  EXPECT_TRUE(lamp->GetProperty("FLASH", value));
  EXPECT_EQ(value, "1");
  // Stopped during a hidden phase, the lamp must come back, or it would stay invisible.
  lamp->SetProperty("FLASH", "0");
  EXPECT_TRUE(lamp->GetVisible());

  // A timed flash stops by itself and tells the engine code once.
  auto* marker = add<TFlashNode>(desk_, "marker");
  int32_t ended = 0;
  marker->SetFlashEnd([&](TFlashNode* node) {
    EXPECT_EQ(node, marker);
    ++ended;
  });
  marker->SetProperty("FLASHFREQUENCY", "100");
  marker->SetProperty("FLASHTIME", "1000");
  marker->StartFlash();
  // Nine ticks make 900 of the 1000 ms, so the flash still runs; the tenth ends it, calls the
  // callback and leaves the marker visible.
  tick(marker, 100, 9);
  EXPECT_TRUE(marker->GetFlash());
  EXPECT_EQ(ended, 0);
  tick(marker, 100);
  EXPECT_FALSE(marker->GetFlash());
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(marker->GetVisible());
}

TEST_F(RectNodes, AnObjectNodeGoesWithItsObject) {
  auto* ship = new TShip();
  auto* marker = add<TObjectNode>(desk_, "marker");
  add<TObjectNode>(marker, "bar");
  // The object is named by its handle written as decimal text, not by an address.
  EXPECT_TRUE(marker->SetProperty("OBJPOINTER", IntToText(ship->Handle())));
  EXPECT_EQ(marker->GetBound(), ship);
  // Freeing the object reaches the node through its subscription. The node is renamed, disabled
  // and unbound at once, but stays in the desk's child list until the destroy manager runs.
  ship->Free();
  EXPECT_EQ(marker->GetName(), "deleted__deleted_marker");
  EXPECT_FALSE(marker->GetEnabled());
  EXPECT_EQ(marker->GetBound(), nullptr);
  EXPECT_EQ(marker->GetChildCount(), 0);  // its subtree is gone at once
  EXPECT_EQ(desk_->GetChildCount(), 1);   // itself at the end of the frame
  gDestroyManager->Process();
  EXPECT_EQ(desk_->GetChildCount(), 0);

  // A node that goes first leaves nothing behind in the object.
  auto* other = new TShip();
  auto* follower = add<TObjectNode>(desk_, "follower");
  follower->Bind(other);
  // The node must give up its subscription when it goes, or freeing the object later would notify
  // a node that no longer exists.
  follower->Release();
  gDestroyManager->Process();
  EXPECT_EQ(other->SubscriberSlots(), 0u);
  other->Free();
}

TEST_F(RectNodes, BindByNameFollowsAChildOfTheObjectList) {
  // BindByName looks the name up in the global object list, so the managers and the global objects
  // have to exist before the ship is created under "obj".
  auto* managers = new TObjManagersManager();
  CreateGlobalObjects();
  CreateGameVars();
  TBaseGameObject* ship = CreateChild<TBaseGameObject>("ship1", GetObjByPath("obj"));
  auto* marker = add<TObjectNode>(desk_, "marker");
  marker->BindByName("ship1");
  EXPECT_EQ(marker->GetBound(), ship);
  marker->BindByName("");
  EXPECT_EQ(marker->GetBound(), nullptr);
  EXPECT_THROW(marker->BindByName("ship9"), ReportedFatal);  // the list reports the name
  EXPECT_EQ(marker->GetBound(), nullptr);
  // Bound again so that tearing down the object list, which frees the ship, has a follower to take
  // along.
  marker->BindByName("ship1");
  FreeGlobalObjects();
  delete managers;
  EXPECT_EQ(marker->GetName(), "deleted__deleted_marker");
}

TEST_F(RectNodes, ObjectPointerFaults) {
  auto* ship = new TShip();
  auto* marker = add<TObjectNode>(desk_, "marker");
  marker->Bind(ship);
  const std::string handle = IntToText(ship->Handle());
  const std::string property = "TObjectNode.SetProperty fault: control - marker, property - OBJPOINTER, value - ";
  struct Case {
    std::string value, message;
  };
  // A handle is refused while the node is bound, even that of the same object, and has its own
  // message. Zero, an unknown handle and text that is no number share the general property fault.
  // None of them disturbs the existing binding.
  const Case cases[] = {
      {handle, "TObjectNode.SetProperty: Try to create double ActiveHelper by name marker"},
      {"0", property + "0"},
      {"2000000000", property + "2000000000"},  // no such handle
      {"ship", property + "ship"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(marker->SetProperty("OBJPOINTER", c.value), ReportedFatal) << c.value;
    EXPECT_EQ(capture_.LastMessage(), c.message);
    EXPECT_EQ(marker->GetBound(), ship);
  }
  std::string value = "kept";
  // The name "--" is accepted and ignored both ways: setting it changes nothing, and reading it
  // leaves the caller's string as it was.
  EXPECT_TRUE(marker->SetProperty("--", "anything"));
  EXPECT_TRUE(marker->GetProperty("--", value));
  EXPECT_EQ(value, "kept");
  // Unbinding by hand drops the subscription, so the ship can then be freed without the marker
  // going with it.
  marker->Bind(nullptr);
  EXPECT_EQ(ship->SubscriberSlots(), 0u);
  ship->Free();
}

TEST_F(RectNodes, RotationTurnsTheAngleWhileTicked) {
  auto* emblem = add<TTransformNode>(desk_, "emblem");
  const float start = emblem->GetAngle();
  EXPECT_FLOAT_EQ(start, 3.14159265f);
  // ROTATION is in hundredths of a radian per second: 157 means 1.57, so a tick of 16 ms adds 1.57
  // * 16 / 1000 = 0.02512.
  emblem->SetProperty("ROTATION", "157");
  tick(emblem, 16);
  EXPECT_FLOAT_EQ(emblem->GetAngle(), start + 1.57f * 16 / 1000);
  // With TICKED off the node ignores its ticks, so the angle stands still although ROTATION is
  // still set.
  emblem->SetProperty("TICKED", "0");
  tick(emblem, 16);
  EXPECT_FLOAT_EQ(emblem->GetAngle(), start + 1.57f * 16 / 1000);

  emblem->SetProperty("ANGLE", "0.5");
  emblem->SetProperty("scale", "2.25");
  std::string angle, scale;
  EXPECT_TRUE(emblem->GetProperty("ANGLE", angle));
  EXPECT_TRUE(emblem->GetProperty("SCALE", scale));
  EXPECT_EQ(angle, "0.5");
  EXPECT_EQ(scale, "2.25");
  EXPECT_THROW(emblem->SetProperty("ANGLE", "half"), ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(),
            "TTransformNode.SetProperty fault: control - emblem, property - ANGLE, value - half");
  EXPECT_THROW(emblem->GetProperty("ROTATION", angle), ReportedFatal);  // set only
}

}  // namespace
