#include "core/ge_events.h"

#include <gtest/gtest.h>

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
