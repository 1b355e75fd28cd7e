/*
 * Checks the number, text and link nodes of the game tree: how a statistic with max, cur, speed
 * and onTick children steps on each tick, how values are clamped, copied, written as text and
 * restored from Lua, and how links find and lose their targets. The tests build nodes below
 * "items", change them and let time pass with Tick, whose first argument is in milliseconds. A
 * statistic steps while its onTick event is switched on. The last test runs one list of changes
 * twice, with resting events passed over and with all events fired, and demands equal traces.
 */
#include "core/ge_param.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/ge_events.h"
#include "tests/core/ge_TreeFixture.h"
#include "tests/support/GlobalsGuard.h"

namespace {

// Leaves the event as it was made: a test that wants the statistic to step calls
// OnTick()->Activate() itself. Max goes in before cur, because setting max moves the upper bound
// that cur's setValue clamps to; with a bound still below cur the start value would be cut.
TGameObjectParam* statistic(float cur, float max, float speed) {
  auto* param = CreateChild<TGameObjectParam>("armor", gGlobalObjects->FindChild("items"));
  param->Max()->setValue(max);
  param->Cur()->setValue(cur);
  param->Speed()->setValue(speed);
  return param;
}

}  // namespace

TEST_F(GameTree, StatisticsRegenerateTowardsMaxOrZeroAndStop) {
  struct Case {
    float cur, max, speed, dt, afterOne, afterTwo;
  };
  // One step adds speed times the seconds passed: 50 at speed 20 over 500 ms gives 60, then 70.
  // The result is held between 0 and max, so 90 + 20 stops at 100 and 10 - 20 stops at 0. The rows
  // that start full, empty or without speed check that a statistic with nowhere to go keeps its
  // value.
  const Case cases[] = {
      {90, 100, 20, 1000, 100, 100},  {10, 100, -20, 1000, 0, 0}, {50, 100, 20, 500, 60, 70},
      {100, 100, 20, 1000, 100, 100}, {0, 100, -5, 1000, 0, 0},   {50, 100, 0, 1000, 50, 50},
  };
  for (const Case& c : cases) {
    TGameObjectParam* param = statistic(c.cur, c.max, c.speed);
    param->OnTick()->Activate();
    Tick(c.dt);
    EXPECT_FLOAT_EQ(param->Cur()->Value(), c.afterOne) << c.cur << " " << c.speed;
    Tick(c.dt);
    EXPECT_FLOAT_EQ(param->Cur()->Value(), c.afterTwo) << c.cur << " " << c.speed;
    // Removed before the next case, which makes another "armor" below the same parent.
    param->Delete();
  }
}

TEST_F(GameTree, RegenerationFollowsTheTickedListAndPausedTicksSkipIt) {
  TGameObjectParam* param = statistic(0, 100, 10);
  param->OnTick()->Activate();
  // The event is on, yet a paused second must add nothing; the same second unpaused adds 10.
  // Switching the event off afterwards stops the steps although speed is still 10.
  Tick(1000, /*paused=*/true);
  EXPECT_FLOAT_EQ(param->Cur()->Value(), 0);
  Tick(1000);
  EXPECT_FLOAT_EQ(param->Cur()->Value(), 10);
  param->OnTick()->Deactivate();
  Tick(1000);
  EXPECT_FLOAT_EQ(param->Cur()->Value(), 10);
}

// A statistic keeps copies of its children's values; every tick must still
// step as a read of the nodes it points at would, whatever changed them.
TEST_F(GameTree, RegenerationReadsWhatItsChildrenHoldAfterEveryKindOfChange) {
  auto* items = gGlobalObjects->FindChild("items");
  TGameObjectParam* param = statistic(40, 100, 10);
  param->OnTick()->Activate();
  auto* elsewhere = CreateChild<TBaseGameObjectList>("elsewhere", items);
  auto* donor = CreateChild<TGameObjectSubParam>("donor", items);
  // Works out the coming step from the child nodes alone, then ticks and compares. The nodes are
  // reached through the statistic's own Speed(), Cur() and Max(), which have to keep answering
  // after a child has moved to another parent.
  auto expectStepAsNodes = [&](const char* change) {
    const float speed = param->Speed()->Value();
    const float current = param->Cur()->Value();
    const float maximum = param->Max()->Value();
    // What others read of the statistic is what its nodes hold, also read through the copies.
    EXPECT_EQ(param->SpeedValue(), speed) << change;
    EXPECT_EQ(param->CurValue(), current) << change;
    EXPECT_EQ(param->MaxValue(), maximum) << change;
    float expected = current;
    // No step is due when cur is already where speed takes it: at max for a speed of zero or more,
    // at 0 for a negative one.
    if (!((speed >= 0.0f && current == maximum) || (speed < 0.0f && current == 0.0f))) {
      // The 250 ms count as seconds, so speed -8 takes 2 off in a tick. The clamp comes after
      // that: at "max by text" cur is 36, the step gives 34, and the new max of 30 makes it 30.
      float next = std::clamp(current + speed * 250.0f * 0.001f, 0.0f, maximum);
      // The stepped value also passes through cur's own bounds, which need not equal 0 and max.
      // When the step changes nothing, cur is expected to stay untouched, even if it lies outside
      // those bounds.
      if (next != current) expected = std::min(param->Cur()->UpperBound(), std::max(param->Cur()->LowerBound(), next));
    }
    Tick(250);
    // Compared exactly, without a tolerance, so the expected value has to be computed with the
    // same float operations as the step; another order of the factors could differ in the last
    // bits.
    EXPECT_EQ(param->Cur()->Value(), expected) << change;
  };
  // The order counts, as each change starts from the values the one before left. In "copied into
  // cur", 95 lands above the max of 90 because a copy is not clamped; the first tick brings it
  // down to 90 and the second leaves it there.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"set", [&] { param->Speed()->setValue(-8); }},
      {"max by text", [&] { param->Max()->stringUpdate("30"); }},
      {"cur by text", [&] { param->stringUpdate("12.5"); }},
      {"full", [&] { param->Cur()->setValue(30); }},
      {"speed by text", [&] { param->Speed()->stringUpdate("4"); }},
      {"max set", [&] { param->Max()->setValue(90); }},
      {"copied into cur",
       [&] {
         donor->setValue(95);
         donor->CopyTo(param->Cur());
       }},
      {"restored",
       [&] {
         Run("saved = { max = 200, cur = 150, speed = 3 }");
         param->UpdateToEngine("saved");
       }},
      {"empty", [&] { param->Cur()->setValue(0); }},
      {"draining", [&] { param->Speed()->setValue(-1); }},
      {"speed moved out", [&] { param->Speed()->SetParent(elsewhere); }},
      {"moved speed set", [&] { param->Speed()->setValue(20); }},
      {"speed back", [&] { param->Speed()->SetParent(param); }},
      {"back speed set", [&] { param->Speed()->setValue(-5); }},
      {"cur moved out and set",
       [&] {
         param->Cur()->SetParent(elsewhere);
         param->Cur()->setValue(60);
       }},
  };
  for (const auto& [change, apply] : changes) {
    apply();
    // The first call covers the tick right after the change, the second a tick that starts from a
    // value the statistic has stepped itself.
    expectStepAsNodes(change);
    expectStepAsNodes(change);
  }

  // A whole statistic copied into another steps from the copied values.
  TGameObjectParam* source = statistic(10, 50, 6);
  param = statistic(0, 0, 0);
  // The test does not switch on the event of source, so the step below relies on this event being
  // on already and staying on through the copy. It takes cur from the copied 10 to 11.5 at speed
  // 6.
  param->OnTick()->Activate();
  source->CopyTo(param);
  expectStepAsNodes("whole copy");

  // Children that outlive the statistic they left write into nothing.
  TGameObjectSubParam* speed = source->Speed();
  speed->SetParent(elsewhere);
  source->Delete();
  // This tick frees the deleted statistic, so the writes that follow reach a speed whose former
  // owner is gone.
  Tick(250);
  speed->setValue(1);
  speed->SetParent(items);
  speed->setValue(2);
  EXPECT_EQ(speed->Value(), 2);
}

// A tracked statistic tells its physics of every value its "cur" takes from
// one tick to the next, whoever set it, also after "cur" has left it.
TEST_F(GameTree, TrackedStatisticReportsEachNewCurOnceAfterEveryKindOfChange) {
  // The hook set below refers to a local vector, so the former links have to be back in place once
  // the test ends.
  vesk_test::RestoreGlobals restore(gTrackedParamLinks);
  std::vector<float> told;
  gTrackedParamLinks.engineChanged = [&told](TGameObjectParamP_engine* param) {
    told.push_back(param->RememberedCur());
  };
  auto* items = gGlobalObjects->FindChild("items");
  auto* param = CreateChild<TGameObjectParamP_engine>("p_engine", items);
  param->Max()->setValue(100);
  param->OnTick()->Activate();
  auto* elsewhere = CreateChild<TBaseGameObjectList>("elsewhere", items);
  struct Step {
    const char* change;
    std::function<void()> apply;
    std::vector<float> expected;  // told during the next two ticks of 250 ms
  };
  // At speed 40 a tick of 250 ms adds 10, hence 10 and 20 from an empty cur. From "at rest" on
  // speed is 0, so new values come from the setters alone, and each is told once: the second tick
  // after a change has to stay silent.
  const Step steps[] = {
      {"regenerating", [&] { param->Speed()->setValue(40); }, {10, 20}},
      {"at rest", [&] { param->Speed()->setValue(0); }, {}},
      {"set while at rest", [&] { param->Cur()->setValue(70); }, {70}},
      {"set by text", [&] { param->stringUpdate("35"); }, {35}},
      {"full and set", [&] { param->Cur()->setValue(100); }, {100}},
      {"cur moved out and set",
       [&] {
         param->Cur()->SetParent(elsewhere);
         param->Cur()->setValue(55);
       },
       {55}},
      {"moved cur set again", [&] { param->Cur()->setValue(5); }, {5}},
  };
  for (const Step& step : steps) {
    step.apply();
    // Cleared after the change, so a call made by the setter itself would not count: the list
    // holds what the two ticks tell.
    told.clear();
    Tick(250);
    Tick(250);
    EXPECT_EQ(told, step.expected) << step.change;
  }
}

TEST_F(GameTree, MaxLowersTheUpperBoundOfCurWithoutReclamping) {
  TGameObjectParam* param = statistic(80, 100, 0);
  // Lowering max to 50 moves the upper bound of cur and leaves its value at 80. The bound acts on
  // the next write, which turns 70 into 50.
  param->Max()->setValue(50);
  EXPECT_FLOAT_EQ(param->Cur()->Value(), 80);
  param->Cur()->setValue(70);
  EXPECT_FLOAT_EQ(param->Cur()->Value(), 50);
  param->Cur()->setValue(-3);
  EXPECT_FLOAT_EQ(param->Cur()->Value(), 0);  // the lower bound of a statistic
  // Text written to the statistic itself goes to its cur, and its own text form reads cur back.
  param->stringUpdate("20");
  EXPECT_EQ(param->stringValue(), "20");

  // A restore brings a saved statistic back as it was, though its max
  // comes back first and bounds cur below the saved value.
  auto* fresh = CreateChild<TGameObjectParam>("capacity", gGlobalObjects->FindChild("items"));
  // With max restored as 0, a plain setValue(21) would be clamped to 0. The restore has to carry
  // the value past the bound and still leave the bound at 0.
  Run("saved = { max = 0, cur = 21 }");
  fresh->UpdateToEngine("saved");
  EXPECT_FLOAT_EQ(fresh->Cur()->Value(), 21);
  EXPECT_FLOAT_EQ(fresh->Cur()->UpperBound(), 0);
}

TEST_F(GameTree, TextFormsOfLeaves) {
  auto* items = gGlobalObjects->FindChild("items");
  auto* sub = CreateChild<TGameObjectSubParam>("speed", items);
  // A float cannot hold 0.1 exactly; the nearest one, written with 15 significant digits, reads
  // 0.100000001490116.
  sub->setValue(0.1f);
  EXPECT_EQ(sub->stringValue(), "0.100000001490116");
  sub->stringUpdate("1.5");
  EXPECT_EQ(sub->stringValue(), "1.5");
  // A number leaf does not fall back to zero for text it cannot read: empty text and a decimal
  // comma are both reported as fatal.
  EXPECT_THROW(sub->stringUpdate(""), vesk_test::ReportedFatal);
  EXPECT_THROW(sub->stringUpdate("1,5"), vesk_test::ReportedFatal);
  auto* integer = CreateChild<TGameObjectIntParam>("count", items);
  // A leading $ marks hexadecimal, so $10 reads as 16 and is written back in decimal.
  integer->stringUpdate("$10");
  EXPECT_EQ(integer->Value(), 16);
  integer->Inc();
  EXPECT_EQ(integer->stringValue(), "17");
  EXPECT_THROW(integer->stringUpdate("x"), vesk_test::ReportedFatal);
  auto* text = CreateChild<TGameObjectStringParam>("title", items);
  // The two brackets would close a Lua long string, so this text shows whether a leaf keeps its
  // content unchanged.
  text->stringUpdate("a]]b");
  EXPECT_EQ(text->stringValue(), "a]]b");
  EXPECT_THROW(text->singleValue(), vesk_test::ReportedFatal);
}

TEST_F(GameTree, CopiesSetIntegersThroughSetValueAndBypassClamping) {
  auto* items = gGlobalObjects->FindChild("items");
  TGameObjectParam* source = statistic(0, 10, 1);
  source->Cur()->setValue(0);
  auto* free = CreateChild<TGameObjectSubParam>("free", items);
  free->setValue(500);
  auto* bounded = CreateChild<TGameObjectCurSubParam>("bounded", items);
  bounded->SetUpperBound(10);
  // Through setValue the 500 would be cut to the bound of 10; the copy carries it over as it is.
  free->CopyTo(bounded);
  EXPECT_FLOAT_EQ(bounded->Value(), 500);

  // A node copied from a whole statistic gets every child of it.
  auto* copy = CreateChild<TBaseGameObjectList>("copy", items);
  source->Cur()->setValue(7);
  source->CopyTo(copy);
  EXPECT_EQ(copy->FindChild("cur")->stringValue(), "7");
  EXPECT_EQ(copy->FindChild("max")->stringValue(), "10");
  // The target is an ordinary list, yet the copied event has to arrive with the class it has in a
  // statistic.
  EXPECT_NE(dynamic_cast<TGameObjectParamTick*>(copy->FindChild("onTick")), nullptr);
}

TEST_F(GameTree, LinksFollowTheirTargetsAndDeferUnknownNames) {
  auto* items = gGlobalObjects->FindChild("items");
  auto* table = CreateChild<TBaseGameObjectList>("table", items);
  auto* link = CreateChild<TGameObjectLinkParam>("target", items);
  EXPECT_THROW(link->stringUpdate("a"), vesk_test::ReportedFatal);  // no table yet
  link->SetTable(table);
  auto* a = CreateChild<TBaseGameObjectList>("a", table);
  link->stringUpdate("a");
  EXPECT_EQ(link->getValue(), a);

  link->stringUpdate("later");  // not there yet: resolved in the next linked pass
  EXPECT_EQ(link->getValue(), a);
  auto* later = CreateChild<TBaseGameObjectList>("later", table);
  Tick(1);
  EXPECT_EQ(link->getValue(), later);
  EXPECT_EQ(link->stringValue(), "later");

  later->Delete();  // forgotten at once, before the node is freed
  EXPECT_EQ(link->getValue(), nullptr);
  EXPECT_EQ(link->stringValue(), "");
  Tick(1);

  // A delayed link puts off even a name its table already holds: "a" exists, but the link stays
  // empty until the next tick.
  auto* delayed = CreateChild<TGameObjectDelayedLinkParam>("delayed", items);
  delayed->SetTable(table);
  delayed->stringUpdate("a");
  EXPECT_EQ(delayed->getValue(), nullptr);
  Tick(1);
  EXPECT_EQ(delayed->getValue(), a);

  // An unknown name is given until the next linked pass. If the table still lacks it then, the
  // error comes out of Tick and not out of stringUpdate.
  link->stringUpdate("missing");
  EXPECT_THROW(Tick(1), vesk_test::ReportedFatal);
}

TEST_F(GameTree, FreeLinksTakeHandlesOfLiveObjectsOnly) {
  auto* items = gGlobalObjects->FindChild("items");
  auto* link = CreateChild<TGameObjectFreeLink>("eventObj", items);
  auto* target = CreateChild<TBaseGameObjectList>("t", items);
  link->stringUpdate(HandleText(target));
  EXPECT_EQ(link->Target(), target);
  EXPECT_EQ(link->stringValue(), HandleText(target));
  // Taken while the target lives. Once the tick below has freed the node, the same handle has to
  // be refused, whereas "0" is accepted and means no target.
  std::string stale = HandleText(target);
  target->Delete();
  EXPECT_EQ(link->Target(), nullptr);
  EXPECT_EQ(link->stringValue(), "0");
  Tick(1);
  EXPECT_THROW(link->stringUpdate(stale), vesk_test::ReportedFatal);
  link->stringUpdate("0");
  EXPECT_EQ(link->Target(), nullptr);
}

TEST_F(GameTree, ShipStatisticsTickInTheirSwitchingOnOrder) {
  auto* params = CreateChild<TGameObjectParams>("param", gGlobalObjects->FindChild("items"));
  // The firing order is settled here, when the events are switched on; the loop below attaches its
  // handlers afterwards.
  params->ActivateTicks();
  std::vector<std::string> fired;
  for (TBaseGameObject* child : params->Children()) {
    // The cast is unchecked, so the list may hold nothing but statistics. The name is captured by
    // value because the handler runs after the loop has ended.
    auto* param = static_cast<TGameObjectParam*>(child);
    std::string name = param->Name();
    param->OnTick()->SetEventFunc([&fired, name](TEngineObject*, TEngineObject*) { fired.push_back(name); });
  }
  Tick(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"versatility", "durability", "armor", "power", "p_engine", "force_charge",
                                             "shield", "temperature"}));
}

TEST_F(GameTree, LeavesTakeWhatTheLuaValueGivesAndUnlinkedLinksReadBackUnlinked) {
  auto* items = gGlobalObjects->FindChild("items");
  auto* table = CreateChild<TBaseGameObjectList>("table", items);
  auto* a = CreateChild<TBaseGameObjectList>("a", table);
  auto* link = CreateChild<TGameObjectLinkParam>("target", items);
  link->SetTable(table);
  Run("saved = {}");
  link->UpdateToScript("saved.target");  // unlinked: nothing written
  link->stringUpdate("a");
  ASSERT_EQ(link->getValue(), a);
  // The key is still nil, since the unlinked link wrote nothing. A link takes nil as "no target"
  // and lets go of "a", unlike the leaves below, which keep their value.
  link->UpdateToEngine("saved.target");
  EXPECT_EQ(link->getValue(), nullptr);

  // Boolean and table values read as the empty text, which a number
  // refuses; a nil value (a key a save of an earlier build lacks) leaves
  // the leaf as it is.
  auto* text = CreateChild<TGameObjectStringParam>("title", items);
  auto* integer = CreateChild<TGameObjectIntParam>("count", items);
  auto* sub = CreateChild<TGameObjectSubParam>("speed", items);
  struct Case {
    TBaseGameObject* leaf;
    const char* lua;
    const char* read;  // nullptr: refused
  } cases[] = {
      {text, "true", ""},    {text, "{}", ""},      {text, "nil", "x"},
      {text, "'b'", "b"},    {integer, "'7'", "7"}, {integer, "false", nullptr},
      {integer, "nil", "1"}, {sub, "{}", nullptr},  {sub, "nil", "1"},
      {sub, "2.5", "2.5"},
  };
  for (const Case& c : cases) {
    // A known start value shows whether a nil was passed over: the leaf must still read "x" or "1"
    // afterwards.
    c.leaf->stringUpdate(c.leaf == text ? "x" : "1");
    Run(std::string("value = ") + c.lua);
    if (c.read) {
      c.leaf->UpdateToEngine("value");
      EXPECT_EQ(c.leaf->stringValue(), c.read) << c.lua;
    } else {
      EXPECT_THROW(c.leaf->UpdateToEngine("value"), vesk_test::ReportedFatal) << c.lua;
    }
  }
}

// A statistic with nothing to regenerate rests: the ticked list passes over
// its event until something its step reads changes. Every kind of change
// must wake it, so that each tick leaves the values, the event's data and
// what its handler is told exactly as the full tick, which fires every
// event, does.
class RestingStatistic : public GameTree {
 protected:
  // Statistic is the class under test, so the same changes run for the plain statistic and for the
  // one that tells its physics.
  template <typename Statistic>
  std::vector<std::string> trace(bool passOverResting);
};

// Applies each change, runs eight ticks after it and adds a line per tick with cur, max, the
// event's data and the handler count. Calls of the physics hook put their own lines in between, so
// their order is compared as well.
template <typename Statistic>
std::vector<std::string> RestingStatistic::trace(bool passOverResting) {
  vesk_test::RestoreGlobals restore(gTrackedParamLinks);
  std::vector<std::string> trace;
  gTrackedParamLinks.engineChanged = [&trace](TGameObjectParamP_engine* param) {
    trace.push_back("told " + param->Cur()->stringValue());
  };
  gTickedObjects->PassOverResting(passOverResting);
  auto* home = CreateChild<TBaseGameObjectList>("home", gGlobalObjects->FindChild("items"));
  auto* elsewhere = CreateChild<TBaseGameObjectList>("elsewhere", home);
  auto* donor = CreateChild<TGameObjectSubParam>("donor", home);
  // Fired before and after the statistic in every tick: a value set by the
  // one before counts in the same tick, by the one after in the next.
  std::function<void()> before, after;
  auto* events = CreateChild<TGameEventList>("events", home);
  auto* first = CreateChild<TonTick>("first", events);
  first->SetEventFunc([&](TEngineObject*, TEngineObject*) {
    // Emptied before it runs, so the change happens in one tick. Left in place it would set cur
    // again on each tick, and the statistic could not come to rest.
    if (auto change = std::exchange(before, nullptr)) change();
  });
  // Events fire in the order they were switched on. This one, the statistic's and "last" are
  // therefore activated in just that order; moving one of the calls would alter which tick sees a
  // change.
  first->Activate();
  auto* param = CreateChild<Statistic>("armor", home);
  param->Max()->setValue(100);
  param->Cur()->setValue(90);
  param->Speed()->setValue(40);
  param->OnTick()->Activate();
  auto* last = CreateChild<TonTick>("last", events);
  last->SetEventFunc([&](TEngineObject*, TEngineObject*) {
    if (auto change = std::exchange(after, nullptr)) change();
  });
  last->Activate();
  // Counts the calls of the handler bound by the last change. A tick that wrongly passed over the
  // event would leave the count behind that of the full tick.
  int rebound = 0;

  struct Wake {
    const char* change;
    std::function<void()> apply;
    bool restsAfter = true;  // back at rest once its ticks are done
  };
  // Each change starts from the state the one before left. After "made", cur goes from 90 to 100
  // in one tick and rests. The event before the statistic sets 35 and the same tick makes it 45;
  // the event after it sets 25, which is read as 25 and becomes 35 a tick later.
  const Wake wakes[] = {
      {"made", [] {}},
      {"damaged", [&] { param->Cur()->setValue(60); }},
      {"max raised", [&] { param->Max()->setValue(120); }},
      {"max lowered by text", [&] { param->Max()->stringUpdate("50"); }},
      {"stopped", [&] { param->Speed()->setValue(0); }},
      {"set with no speed", [&] { param->stringUpdate("20"); }},
      {"set above max with no speed",
       [&] {
         // The raised bound lets setValue store 70 over a max of 50. Such a cur is not at rest
         // even at speed 0: the next step brings it down to 50.
         param->Cur()->SetUpperBound(1000);
         param->Cur()->setValue(70);
       }},
      {"speed by text", [&] { param->Speed()->stringUpdate("40"); }},
      {"draining", [&] { param->Speed()->setValue(-40); }},
      {"restored from Lua",
       [&] {
         Run("saved = { max = 60, cur = 60, speed = -40 }");
         param->UpdateToEngine("saved");
       }},
      {"copied into cur",
       [&] {
         donor->setValue(30);
         donor->CopyTo(param->Cur());
       }},
      {"copied into speed",
       [&] {
         donor->setValue(40);
         donor->CopyTo(param->Speed());
       }},
      {"set by the event before it", [&] { before = [&] { param->Cur()->setValue(35); }; }},
      {"set by the event after it", [&] { after = [&] { param->Cur()->setValue(25); }; }},
      {"data set", [&] { param->OnTick()->SetEventData(elsewhere); }},
      {"fired from Lua with data",
       [&] {
         Run("engine_Execute('items.home.armor.onTick', '" + HandleText(home) + "', '" + HandleText(donor) + "')");
       }},
      {"switched off, set and on",
       [&] {
         param->OnTick()->Deactivate();
         param->Cur()->setValue(5);
         // Ticked while the event is off: cur stays at 5 and rises again once the event is back
         // on.
         Tick(250);
         param->OnTick()->Activate();
       }},
      {"switched off and on at rest",
       [&] {
         param->OnTick()->Deactivate();
         param->OnTick()->Activate();
       }},
      {"whole statistic copied in",  // leaves "active" off, the event on
       [&] {
         auto* source = CreateChild<TGameObjectParam>("source", home);
         source->Max()->setValue(50);
         source->Cur()->setValue(10);
         source->Speed()->setValue(20);
         source->CopyTo(param);
       }},
      {"speed moved out and back",
       [&] {
         // At speed -20 cur loses 5 a tick and gets from 50 to 10 in the eight ticks, so it is
         // still draining and restsAfter is false.
         param->Speed()->SetParent(elsewhere);
         param->Speed()->SetParent(param);
         param->Speed()->setValue(-20);
       },
       false},
      {"handler bound again",
       [&] { param->OnTick()->SetEventFunc([&](TEngineObject*, TEngineObject*) { ++rebound; }); }, false},
  };
  for (const Wake& wake : wakes) {
    wake.apply();
    // Eight ticks make two seconds, just enough for the slowest recovery: the statistic copied in
    // climbs from 10 to 50 at 5 a tick.
    for (int tick = 0; tick < 8; ++tick) {
      Tick(250);
      auto* data = dynamic_cast<TBaseGameObject*>(param->OnTick()->EventDataLink()->Target());
      trace.push_back(std::string(wake.change) + " " + param->Cur()->stringValue() + " of " +
                      param->Max()->stringValue() + ", data " + (data ? data->Name() : "none") + ", handler " +
                      std::to_string(rebound));
    }
    // Else the next change has nothing to wake.
    if (passOverResting) {
      EXPECT_EQ(param->OnTick()->Resting(), wake.restsAfter) << wake.change;
    }
  }
  // The next run starts from a fresh tree: the ticked list's order keeps
  // the places of this run's events.
  FreeGlobalObjects();
  gDestroyManager->Process();
  CreateGlobalObjects();
  CreateGameVars();
  return trace;
}

// The first tick where the two runs part, or none.
void expectSameTrace(const std::vector<std::string>& passing, const std::vector<std::string>& full) {
  // Both ends are passed, so a trace that is merely shorter than the other also counts as parted
  // and is shown as "end".
  const auto parted = std::mismatch(passing.begin(), passing.end(), full.begin(), full.end());
  if (parted.first != passing.end() || parted.second != full.end())
    ADD_FAILURE() << "passing over: " << (parted.first != passing.end() ? *parted.first : "end")
                  << "\nfull tick: " << (parted.second != full.end() ? *parted.second : "end");
}

// The full tick supplies the reference for each class. The second pair covers the "told" lines
// too, which the hook writes for the tracked statistic.
TEST_F(RestingStatistic, WakesForEveryChangeAsTheFullTickSeesIt) {
  const std::vector<std::string> full = trace<TGameObjectParam>(false);
  expectSameTrace(trace<TGameObjectParam>(true), full);
  const std::vector<std::string> fullTracked = trace<TGameObjectParamP_engine>(false);
  expectSameTrace(trace<TGameObjectParamP_engine>(true), fullTracked);
}
