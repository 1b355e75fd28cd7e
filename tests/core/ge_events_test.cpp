#include "core/ge_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/ge_param.h"
#include "platform/PL_Files.h"
#include "tests/core/ge_TreeFixture.h"

namespace {

// An object with an "events" list, as gameplay objects keep them.
template <typename Event>
Event* eventOf(const std::string& objectName, const std::string& eventName, std::vector<std::string>& fired) {
  TBaseGameObject* object = gGlobalObjects->FindChild("obj")->FindChild(objectName);
  if (!object) object = CreateChild<TBaseGameObjectList>(objectName, gGlobalObjects->FindChild("obj"));
  TBaseGameObject* events = object->FindChild("events");
  if (!events) events = CreateChild<TGameEventList>("events", object);
  auto* event = CreateChild<Event>(eventName, events);
  event->SetEventFunc([&fired, eventName](TEngineObject*, TEngineObject*) { fired.push_back(eventName); });
  return event;
}

}  // namespace

TEST_F(GameTree, TickedEventsFireInSwitchingOnOrderAndKeepTheirPlace) {
  std::vector<std::string> fired;
  auto* a = eventOf<TonTick>("ship", "a", fired);
  auto* b = eventOf<TonTick>("ship", "b", fired);
  auto* c = eventOf<TonTick>("ship", "c", fired);
  c->Activate();
  a->Activate();
  a->Activate();  // once only
  b->Activate();
  Tick(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"c", "a", "b"}));

  // Switched off and another on before the next pass: the newcomer takes
  // the freed list position and so its place in the order.
  fired.clear();
  c->Deactivate();
  auto* d = eventOf<TonTick>("ship", "d", fired);
  d->Activate();
  EXPECT_EQ(d->ManagedIndex(), 0);
  Tick(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"d", "a", "b"}));

  // An event switched on while firing fires later in the same pass; a
  // deleted one leaves a hole and never fires again.
  fired.clear();
  a->SetEventFunc([&](TEngineObject*, TEngineObject*) {
    fired.push_back("a");
    c->Activate();
  });
  int32_t bPosition = b->ManagedIndex();
  b->Delete();
  Tick(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"d", "a", "c"}));
  EXPECT_EQ(gTickedObjects->ChildAt(bPosition), c);  // c took the hole b left
}

namespace {

std::vector<std::string>* gFetchLog = nullptr;

void logFetch(const TBaseGameObject* owner, int stage) {
  gFetchLog->push_back(owner->Name() + ":" + std::to_string(stage));
}

}  // namespace

// A copy into an event its list holds, as a subtree copied over a live object
// copies its events: switched on again afterwards it stays in one place, and
// once freed no place of the list still holds it.
TEST_F(GameTree, AnEventCopiedIntoWhileListedKeepsOnePlace) {
  std::vector<std::string> fired;
  auto* live = eventOf<TonTick>("ship", "live", fired);
  auto* source = eventOf<TonTick>("wreck", "source", fired);
  live->Activate();
  source->CopyTo(live);
  EXPECT_TRUE(live->IsActive());
  live->Activate();
  Tick(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"live"}));

  const int32_t place = live->ManagedIndex();
  live->Delete();
  Tick(1);
  Tick(1);  // freed by now
  const auto& slots = gTickedObjects->Children();
  EXPECT_EQ(std::count(slots.begin(), slots.end(), live), 0) << "was at " << place;

  // A copy into an event no list holds still comes out switched off.
  auto* idle = eventOf<TonTick>("ship", "idle", fired);
  source->Activate();
  source->CopyTo(idle);
  EXPECT_FALSE(idle->IsActive());
  EXPECT_TRUE(source->IsActive());
}

TEST_F(GameTree, TickedEventsFetchAheadInStagesBeforeTheyFireAndNotOnceDeleted) {
  std::vector<std::string> log;
  gFetchLog = &log;
  std::vector<TonTick*> events;
  for (int i = 0; i < 14; ++i) {
    const std::string name = "e" + std::to_string(i);
    auto* event = eventOf<TonTick>(name, "onTick", log);
    event->SetEventFunc([&log, name](TEngineObject*, TEngineObject*) { log.push_back("fire " + name); });
    if (i != 11) event->SetFetchAhead(&logFetch, event->Parent()->Parent());  // e11 asks for nothing
    event->Activate();
    events.push_back(event);
  }
  const int32_t e8Position = events[8]->ManagedIndex();
  // e3's firing deletes e8 between its stages.
  events[3]->SetEventFunc([&log, &events](TEngineObject*, TEngineObject*) {
    log.push_back("fire e3");
    if (events[8]) events[8]->Delete();
    events[8] = nullptr;
  });
  Tick(1);
  gFetchLog = nullptr;

  auto at = [&log](const std::string& entry) {
    return static_cast<size_t>(std::find(log.begin(), log.end(), entry) - log.begin());
  };
  // Far enough from the start, every stage of an event comes after the one
  // before and before its firing.
  for (const char* name : {"e9", "e10", "e12", "e13"}) {
    size_t last = 0;
    for (int stage = 0; stage < 3; ++stage) {
      const size_t position = at(std::string(name) + ":" + std::to_string(stage));
      EXPECT_LT(position, at(std::string("fire ") + name)) << name << " stage " << stage;
      EXPECT_LE(last, position) << name << " stage " << stage;
      last = position;
    }
  }
  size_t e8Stages = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_NE(log[i].rfind("e11:", 0), 0u) << log[i];
    if (log[i].rfind("e8:", 0) != 0) continue;
    EXPECT_LT(i, at("fire e3")) << log[i];
    ++e8Stages;
  }
  EXPECT_GT(e8Stages, 0u);
  EXPECT_LT(e8Stages, 3u);
  EXPECT_EQ(at("fire e8"), log.size());
  EXPECT_LT(at("fire e11"), log.size());

  // An event without a fetch-ahead takes the hole e8 left: nothing is
  // fetched for it, least of all e8's owner.
  log.clear();
  gFetchLog = &log;
  auto* late = eventOf<TonTick>("late", "onTick", log);
  late->Activate();
  EXPECT_EQ(late->ManagedIndex(), e8Position);
  Tick(1);
  gFetchLog = nullptr;
  EXPECT_LT(at("onTick"), log.size());
  for (const std::string& entry : log) EXPECT_NE(entry.rfind("e8:", 0), 0u) << entry;
  EXPECT_LT(at("e13:0"), at("fire e13"));
}

TEST_F(GameTree, OneShotEventsFireInTheirPassOfTheTickOrder) {
  std::vector<std::string> fired;
  auto* load = eventOf<TonLoad>("ship", "load", fired);
  auto* tick = eventOf<TonTick>("ship", "tick", fired);
  tick->Activate();
  load->Activate();
  // Made by a handler of the "created" pass: it takes the slot that the
  // running event freed when it switched itself off, a position the pass
  // has already passed, so it fires in the next tick.
  auto* created = eventOf<TonCreated>("ship", "created", fired);
  created->SetEventFunc([&](TEngineObject*, TEngineObject*) {
    fired.push_back("created");
    eventOf<TonCreated>("ship", "second", fired);
  });
  Tick(1);
  EXPECT_EQ(fired, (std::vector<std::string>{"created", "load", "tick"}));
  fired.clear();
  Tick(1, /*paused=*/true);
  EXPECT_EQ(fired, std::vector<std::string>{"second"});
  EXPECT_FALSE(created->IsActive());
  EXPECT_FALSE(load->IsActive());
}

TEST_F(GameTree, EventsRunNativeThenLuaWithTheirObjectAndDataAsHandles) {
  std::vector<std::string> fired;
  auto* event = eventOf<TGameEvent>("ship", "onHit", fired);
  TBaseGameObject* ship = FindObjByPath("obj.ship");
  EXPECT_EQ(event->GetEventObj(), ship);

  event->Event();  // no Lua code: no statement at all
  EXPECT_EQ(Get("tmp"), "");
  EXPECT_EQ(Get("table.getn(hooks)"), "0");

  event->stringUpdate("hit = tmp[1] .. ',' .. tostring(tmp[2])");
  event->Event();
  EXPECT_EQ(Get("hit"), HandleText(ship) + ",nil");
  EXPECT_EQ(Get("hooks[1]"), "->onHit->events->ship->obj->_G|hit = tmp[1] .. ',' .. tostring(tmp[2])");
  EXPECT_EQ(Get("hooks[2]"), "end");

  // Fired from Lua with object and data handles.
  auto* other = CreateChild<TBaseGameObjectList>("other", gGlobalObjects->FindChild("obj"));
  Run("engine_Execute('obj.ship.events.onHit', " + HandleText(other) + ", '" + HandleText(ship) + "')");
  EXPECT_EQ(Get("hit"), HandleText(other) + "," + HandleText(ship));
  EXPECT_EQ(fired.size(), 3u);
  EXPECT_THROW(Run("engine_Execute('obj.ship.events.onHit', 'x')"), vesk_test::ReportedFatal);
}

TEST_F(GameTree, EventFaultsAreReported) {
  std::vector<std::string> fired;
  auto* plain = eventOf<TGameEvent>("ship", "plain", fired);
  EXPECT_THROW(plain->Activate(), vesk_test::ReportedFatal);
  auto* unbound = CreateChild<TGameEvent>("unbound", gGlobalObjects->FindChild("items"));
  EXPECT_THROW(unbound->Event(), vesk_test::ReportedFatal);
  EXPECT_NE(capture_.LastMessage().find("fvalue not assigned"), std::string::npos);
  plain->SetEventFunc([](TEngineObject*, TEngineObject*) { throw std::runtime_error("native"); });
  EXPECT_THROW(plain->Event(), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "Exception in the event object ->plain->events->ship->obj->_G ");
  EXPECT_NE(capture_.ReadLog("errlog.txt").find("TGameEvent.Event: AV: plain"), std::string::npos);
  EXPECT_TRUE(platform::FileExists(capture_.LogsFolder() + "/last_AV_object.lua"));
}

TEST_F(GameTree, NodesDeletedWhileTheDeletedListFreesWaitOneTick) {
  auto* items = gGlobalObjects->FindChild("items");
  auto* first = CreateChild<TBaseGameObjectList>("first", items);
  auto* second = CreateChild<TBaseGameObjectList>("second", items);
  // A link that deletes another node when its target is freed.
  class Reactor : public TGameObjectFreeLink {
   public:
    TBaseGameObject* victim = nullptr;
    void Message(IEngineObject* sender, int32_t msg, int32_t param) override {
      if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && victim) victim->Delete();
      TGameObjectFreeLink::Message(sender, msg, param);
    }
  };
  auto* reactor = CreateChild<Reactor>("reactor", items);
  reactor->setValue(first);
  reactor->victim = second;
  first->Delete();
  Tick(1);
  ASSERT_EQ(gDeletedObjects->Children().size(), 1u);
  EXPECT_EQ(gDeletedObjects->ChildAt(0), second);
  Tick(1);
  EXPECT_TRUE(gDeletedObjects->Children().empty());
}

TEST_F(GameTree, PackedMembersLoseTheirHolesOnce) {
  auto* items = gGlobalObjects->FindChild("items");
  auto* holder = CreateChild<TBaseGameObjectList>("holder", items);
  auto* a = CreateChild<TBaseGameObjectList>("a", holder);
  auto* b = CreateChild<TBaseGameObjectList>("b", holder);
  a->SetParent(items);
  holder->SetParent(gPackedObjects);
  Tick(1);
  EXPECT_EQ(holder->Children().size(), 1u);
  EXPECT_EQ(b->Index(), 0);
  EXPECT_TRUE(gPackedObjects->Children().empty());
  holder->SetParent(items);  // its slot in the emptied list is gone: nothing else is touched
  EXPECT_EQ(holder->Parent(), items);
}

// The event reads its object and data from copies its links keep in it; after
// every kind of change the event and its native procedure see what the links
// hold.
TEST_F(GameTree, EventObjectAndDataFollowTheirLinksThroughEveryChange) {
  auto* obj = gGlobalObjects->FindChild("obj");
  TEngineObject* seenObject = nullptr;
  TEngineObject* seenData = nullptr;
  auto bind = [&](TGameEvent* event) {
    event->SetEventFunc([&](TEngineObject* object, TEngineObject* data) {
      seenObject = object;
      seenData = data;
    });
  };
  std::vector<std::string> fired;
  auto* event = eventOf<TonTick>("ship", "tick", fired);
  bind(event);
  auto* target = CreateChild<TBaseGameObjectList>("target", obj);
  auto* data = CreateChild<TBaseGameObjectList>("data", obj);
  auto expectLinks = [&](TGameEvent* which, const char* step) {
    seenObject = seenData = reinterpret_cast<TEngineObject*>(1);
    which->Event();
    EXPECT_EQ(seenObject, which->EventObjLink()->Target()) << step;
    EXPECT_EQ(seenData, which->EventDataLink()->Target()) << step;
    EXPECT_EQ(which->GetEventObj(), which->EventObjLink()->Target()) << step;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"made", [] {}},
      {"set from code", [&] { event->EventObjLink()->setValue(target); }},
      {"data from a ticked list", [&] { event->Activate(), Tick(16); }},
      {"data set again", [&] { event->SetEventData(data); }},
      {"fired from Lua with handles",
       [&] { Run("engine_Execute('obj.ship.events.tick', " + HandleText(data) + ", '" + HandleText(target) + "')"); }},
      {"object deleted", [&] { data->Delete(); }},
      {"data deleted", [&] { target->Delete(); }},
      {"data freed",
       [&] {
         auto* passing = new Listener();
         event->SetEventData(passing);
         passing->Free();
       }},
      {"data set by text", [&] { event->EventDataLink()->stringUpdate(HandleText(obj)); }},
  };
  for (const Step& step : steps) {
    step.change();
    expectLinks(event, step.name);
  }
  EXPECT_EQ(event->GetEventObj(), nullptr);
  EXPECT_EQ(event->EventDataLink()->Target(), obj);

  // A copy's links are the copy's own.
  auto* copy = eventOf<TonTick>("other", "tick", fired);
  bind(copy);
  event->EventObjLink()->setValue(obj);
  event->CopyTo(copy);
  expectLinks(copy, "copy");
  EXPECT_EQ(copy->GetEventObj(), FindObjByPath("obj.other"));

  // A deleted event reads its links again: they left it, and what they hold
  // changes without it.
  copy->Delete();
  copy->EventObjLink()->setValue(nullptr);
  EXPECT_EQ(copy->GetEventObj(), nullptr);

  // A link left behind by an event freed at once writes nothing into it.
  auto* lone = eventOf<TGameEvent>("ship", "lone", fired);
  TGameObjectFreeLink* link = lone->EventObjLink();
  auto* held = CreateChild<TBaseGameObjectList>("held", obj);
  link->setValue(held);
  const std::vector<TBaseGameObject*> leftBehind = lone->Children();
  lone->Free();
  held->Delete();
  EXPECT_EQ(link->Target(), nullptr);
  for (TBaseGameObject* child : leftBehind) child->Free();
}

// A pooled event given out again takes the object of its new place.
TEST_F(GameTree, PooledEventsTakeTheirNewObject) {
  auto* obj = gGlobalObjects->FindChild("obj");
  auto* first = CreateChild<TGameEventList>("events", CreateChild<TBaseGameObjectList>("first", obj));
  auto* second = CreateChild<TGameEventList>("events", CreateChild<TBaseGameObjectList>("second", obj));
  goman->FindOrCreateManager("TGameEvent", 2);
  auto* event = dynamic_cast<TGameEvent*>(goman->GetObject("TGameEvent"));
  ASSERT_NE(event, nullptr);
  event->InitCached("tick", first);
  EXPECT_EQ(event->GetEventObj(), first->Parent());
  event->Delete();
  Tick(16);
  auto* again = dynamic_cast<TGameEvent*>(goman->GetObject("TGameEvent"));
  ASSERT_EQ(again, event);
  again->InitCached("tick", second);
  EXPECT_EQ(again->GetEventObj(), second->Parent());
  EXPECT_EQ(again->GetEventObj(), again->EventObjLink()->Target());
  again->Delete();
  Tick(16);
}
