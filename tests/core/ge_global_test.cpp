/*
 * Checks the game-object tree on small trees built under the fixture's ready-made nodes: how child
 * slots are left, refilled and packed, how names and paths are searched, and how deletion and
 * handles behave. A child's index is its slot, a slot may be null, and among equal names the last
 * slot wins. Delete takes a node out of its parent and queues it, and the fixture's Tick then
 * frees it, so whatever is needed from a node must be read before that. Misuse is mostly expected
 * to surface as ReportedFatal.
 */
#include "core/ge_global.h"

#include <gtest/gtest.h>

#include <string>

#include "core/ge_param.h"
#include "tests/core/ge_TreeFixture.h"

namespace {

TBaseGameObjectList* list(const std::string& name, TBaseGameObject* parent) {
  return CreateChild<TBaseGameObjectList>(name, parent);
}

// FindChild's answer read off the slots: the last child of the name.
TBaseGameObject* lastOfName(TBaseGameObject* parent, const std::string& name) {
  // Overwrites the find without a break, so the highest slot wins and not the newest node: a child
  // put into a hole at slot 0 loses to an older namesake at slot 5. Holes are null and must be
  // skipped; an absent name gives null.
  TBaseGameObject* found = nullptr;
  for (TBaseGameObject* child : parent->Children())
    if (child && child->Name() == name) found = child;
  return found;
}

}  // namespace

TEST_F(GameTree, MovedAndDeletedChildrenLeaveHolesThatNewChildrenFill) {
  TBaseGameObjectList* items = Node<TBaseGameObjectList>("items");
  TBaseGameObjectList* a = list("a", items);
  TBaseGameObjectList* b = list("b", items);
  TBaseGameObjectList* c = list("c", items);
  // With a, b and c in slots 0, 1 and 2, moving b away nulls slot 1 and leaves c at 2, so d goes
  // into slot 1 instead of making a fourth slot.
  b->SetParent(gGlobalObjects->FindChild("fractions"));
  EXPECT_EQ(items->ChildAt(1), nullptr);
  EXPECT_EQ(c->Index(), 2);  // nothing moves
  TBaseGameObjectList* d = list("d", items);
  EXPECT_EQ(d->Index(), 1);  // the hole is taken
  EXPECT_EQ(items->GetChildCount(), 3);
  a->Delete();
  EXPECT_EQ(items->ChildAt(0), nullptr);
  EXPECT_EQ(d->Index(), 1);
  // Pack closes the holes in slot order and renumbers what moved: null, d, c becomes d, c, so d
  // goes from 1 to 0 and c from 2 to 1. An index read before Pack is stale after it.
  items->Pack();
  EXPECT_EQ(items->Children().size(), 2u);
  EXPECT_EQ(d->Index(), 0);
  EXPECT_EQ(c->Index(), 1);
  EXPECT_EQ(items->ChildAt(c->Index()), c);
}

TEST_F(GameTree, EqualNamesFindTheLastAndPathsFollowIt) {
  TBaseGameObjectList* items = Node<TBaseGameObjectList>("items");
  TBaseGameObjectList* first = list("x", items);
  TBaseGameObjectList* second = list("x", items);
  // A decoy: a path search that took the first x would come back with this y and not with y2.
  list("y", first);
  TBaseGameObjectList* y2 = list("y", second);
  list("z", items);
  EXPECT_EQ(items->FindChild("x"), second);
  EXPECT_EQ(items->FindChild("w"), nullptr);
  EXPECT_EQ(FindObjByPath("items.x.y"), y2);
  EXPECT_EQ(FindObjByPath("items.X"), nullptr);  // case counts
  EXPECT_EQ(FindObjByPath("items.x.zz"), nullptr);
  EXPECT_EQ(y2->GetPath(), "items.x.y");
  // The debug path runs from the node upwards and ends with the root's _G, while GetPath runs
  // downwards and leaves the root out.
  EXPECT_EQ(y2->GetDebugPath(), "->y->x->items->_G");
  EXPECT_EQ(items->GetPath(), "items");
  // FindObjByPath answers null for a missing element, GetObjByPath reports it as fatal. The
  // message gives the debug path of the node where the search stopped, then the name it lacked.
  EXPECT_THROW(GetObjByPath("items.x.zz"), vesk_test::ReportedFatal);
  EXPECT_NE(capture_.LastMessage().find("TBaseGameObject.GetObj error: в элементе ->x->items->_G не найден элемент zz"),
            std::string::npos);
}

// Kept children and a long list's name index against the plain search after
// every kind of change of a list: children added (into holes and at the end),
// deleted, moved out and in, renamed, listed by another list, the list packed
// and its freed nodes gone; equal names included, so the last of a name must
// be the one kept.
TEST_F(GameTree, KeptChildrenAndTheNameIndexAnswerAsTheSearchThroughEveryChange) {
  TBaseGameObjectList* items = list("ship", Node<TBaseGameObjectList>("obj"));
  // Forty nodes share thirty names, so filler0 to filler9 occur twice and filler29 once.
  for (int filler = 0; filler < 40; ++filler) list("filler" + std::to_string(filler % 30), items);
  TBaseGameObjectList* elsewhere = list("elsewhere", Node<TBaseGameObjectList>("fractions"));
  // A list of nodes that have another parent, whose renames it is not told of.
  TBaseGameObjectList* lister = list("lister", elsewhere);
  TBaseGameObjectList* listedOwner = list("owner", elsewhere);
  for (const char* name : {"ph", "a", "b", "c"}) lister->Add(list(name, listedOwner));
  const std::vector<std::string> names = {"ph", "mesh", "ai", "ph2", "x"};
  // One entry per name lives through all the steps, so what it found in one step may be moved,
  // renamed or freed by the next, and it has to notice.
  std::vector<TKeptChild> kept(names.size());
  TKeptChild keptByLister;
  // The fixed seed and wrapping unsigned arithmetic give the same sequence on each run, so the
  // step number in a failure can be reached again. A range of 0 would divide by zero, hence
  // anyChild's test for an empty list.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % range;
  };
  auto anyChild = [&](TBaseGameObject* parent) -> TBaseGameObject* {
    std::vector<TBaseGameObject*> live;
    for (TBaseGameObject* child : parent->Children())
      if (child) live.push_back(child);
    return live.empty() ? nullptr : live[next(static_cast<uint32_t>(live.size()))];
  };
  for (int step = 0; step < 600; ++step) {
    TBaseGameObject* child = anyChild(items);
    switch (next(8)) {
      case 0:
      case 1:
        list(names[next(static_cast<uint32_t>(names.size()))], items);
        break;
      case 2:
        if (child) child->Delete();
        break;
      case 3:
        if (child) child->SetParent(elsewhere);
        break;
      case 4:
        // lister and listedOwner stay where they are: under items a later step could delete them,
        // and the check of lister that ends each step would then use a freed node.
        if (TBaseGameObject* away = anyChild(elsewhere); away && away != lister && away != listedOwner)
          away->SetParent(items);
        break;
      case 5:
        if (child) child->SetName(names[next(static_cast<uint32_t>(names.size()))]);
        break;
      case 6:
        if (child) child->AppendHexToName();
        break;
      case 7:
        // Deleted nodes wait in the queue until this case runs. The slots close up first, then the
        // tick frees the nodes, so an entry still holding one would point at freed memory.
        items->Pack();
        Tick(16.0f);
        break;
    }
    // Each name is searched again and again under one stamp: through the
    // slots first, then through the index made once the searches add up.
    for (int round = 0; round < 4; ++round)
      for (size_t i = 0; i < names.size(); ++i) {
        TBaseGameObject* plain = lastOfName(items, names[i]);
        ASSERT_EQ(items->FindChildKept(names[i], kept[i]), plain) << "step " << step << ", " << names[i];
        ASSERT_EQ(items->FindChild(names[i]), plain) << "step " << step << ", " << names[i];
        ASSERT_EQ(items->FindChild(names[i]), plain) << "step " << step << ", " << names[i];
      }
    ASSERT_EQ(items->FindChild("filler29"), lastOfName(items, "filler29")) << "step " << step;
    // Renames a listed node on about one step in three, so the last ph in lister comes and goes.
    // An entry relying on lister's own changes alone would go stale here.
    if (TBaseGameObject* listed = anyChild(lister); listed && next(3) == 0) listed->SetName(next(2) == 0 ? "ph" : "a");
    ASSERT_EQ(lister->FindChildKept("ph", keptByLister), lister->FindChild("ph")) << "step " << step;
  }
  // Guards the test itself: on a short list the comparisons above would say nothing about the
  // index. Holes count as slots here.
  EXPECT_GE(items->Children().size(), 32u) << "the list was not long enough to be indexed";
}

TEST_F(GameTree, DeleteRunsOnceQueuesParentFirstAndFreesInTheSameTick) {
  TBaseGameObjectList* ship = list("ship12", Node<TBaseGameObjectList>("obj"));
  TBaseGameObjectList* param = list("param", ship);
  auto* armor = CreateChild<TGameObjectSubParam>("armor", param);
  Listener listener;
  ship->AddSubscriber(&listener);
  // Taken now because the pointers are dead after the tick; a handle can still be asked about then
  // and must resolve to null.
  uint32_t shipHandle = ship->Handle();
  uint32_t armorHandle = armor->Handle();

  ship->Delete();
  // Must do nothing: a second run would extend the name again, repeat EM_SENDER_IS_DELETED and
  // queue the nodes twice, which the exact values below rule out.
  ship->Delete();
  EXPECT_EQ(ship->Name(), "ship12_->ship12->obj->_G");
  // Each node below takes its path through the renamed, detached node above it.
  EXPECT_EQ(param->Name(), "param_->param->ship12_->ship12->obj->_G");
  // Built from the old name, an underscore and the debug path. The walk up from armor ends at
  // param, which is already detached and whose new name holds the rest of the path.
  EXPECT_EQ(armor->Name(), "armor_->armor->param_->param->ship12_->ship12->obj->_G");
  EXPECT_EQ(FindObjByPath("obj.ship12"), nullptr);
  EXPECT_EQ(listener.messages, std::vector<int32_t>{EM_SENDER_IS_DELETED});
  const auto& queued = gDeletedObjects->Children();
  ASSERT_EQ(queued.size(), 3u);
  EXPECT_EQ(queued[0], ship);
  EXPECT_EQ(queued[1], param);
  EXPECT_EQ(queued[2], armor);

  Tick(16.0f);
  EXPECT_TRUE(gDeletedObjects->Children().empty());
  EXPECT_EQ(TEngineObject::FromHandle(shipHandle), nullptr);
  EXPECT_EQ(TEngineObject::FromHandle(armorHandle), nullptr);
  EXPECT_EQ(listener.messages, (std::vector<int32_t>{EM_SENDER_IS_DELETED, EM_SENDER_IS_NO_LONGER_EXISTS}));
}

TEST_F(GameTree, MovesThatWouldBreakTheTreeAreRefused) {
  TBaseGameObjectList* top = list("top", Node<TBaseGameObjectList>("items"));
  TBaseGameObjectList* inner = list("inner", top);
  // A node under its own child or under itself would form a ring cut off from the root, and a walk
  // upwards would never end. Each refusal must also leave the old parents in place, as checked
  // below.
  EXPECT_THROW(top->SetParent(inner), vesk_test::ReportedFatal);
  EXPECT_THROW(top->SetParent(top), vesk_test::ReportedFatal);
  auto* leaf = CreateChild<TGameObjectSubParam>("leaf", top);
  EXPECT_THROW(inner->SetParent(leaf), vesk_test::ReportedFatal);
  EXPECT_EQ(inner->Parent(), top);
  EXPECT_EQ(top->Parent(), gGlobalObjects->FindChild("items"));
  // Outside the root there is no path.
  TBaseGameObjectList detached;
  // Created without a parent, so the walk upwards never meets the root.
  detached.Create("loose", nullptr);
  EXPECT_ANY_THROW(detached.GetPath());
  EXPECT_ANY_THROW(gGlobalObjects->GetPath());
}

TEST_F(GameTree, HandlesNameLiveGameObjectsOnly) {
  TBaseGameObjectList* node = list("n", Node<TBaseGameObjectList>("items"));
  std::string text = HandleText(node);
  EXPECT_EQ(GameObjectFromHandleText(text, "ctx"), node);
  EXPECT_EQ(GameObjectFromHandleText("0", "ctx"), nullptr);
  // A Listener has a handle but is no game object, so its text is reported as fatal, whereas "0"
  // means no object and quietly gives null.
  Listener notAGameObject;
  EXPECT_THROW(GameObjectFromHandleText(HandleText(&notAGameObject), "ctx"), vesk_test::ReportedFatal);
  node->Delete();
  Tick(1.0f);
  EXPECT_THROW(GameObjectFromHandleText(text, "ctx"), vesk_test::ReportedFatal);
  EXPECT_THROW(GameObjectFromHandleText("12x", "ctx"), vesk_test::ReportedFatal);
}

TEST_F(GameTree, BaseOperationsOfPlainNodesAreReported) {
  TBaseGameObject* leaf = CreateChild<TBaseGameObject>("leaf", Node<TBaseGameObjectList>("items"));
  EXPECT_THROW(leaf->stringValue(), vesk_test::ReportedFatal);
  EXPECT_THROW(leaf->stringUpdate("1"), vesk_test::ReportedFatal);
  EXPECT_THROW(leaf->singleValue(), vesk_test::ReportedFatal);
  EXPECT_THROW(leaf->Execute(nullptr), vesk_test::ReportedFatal);
  // A search upwards that finds no such class is fatal, not null. The next one climbs from leaf
  // past items and matches at the root.
  EXPECT_THROW(leaf->getParentByClass(typeid(TGameObjectParam)), vesk_test::ReportedFatal);
  EXPECT_EQ(leaf->getParentByClass(typeid(TGlobalObjects)), gGlobalObjects);
  EXPECT_FALSE(leaf->HasChildList());
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  EXPECT_FALSE(leaf->IterNext(cursor, child));
}

TEST_F(GameTree, LongStringsMeanExactlyTheirText) {
  // Texts that could close the bracket early or lose characters. "ends]" would join a closing ]]
  // and end one character too soon; "]=]]==]" holds the closers with no, one and two equals signs,
  // so it needs at least three.
  const char* texts[] = {"plain",     "",    "a]]b",      "ends]",    "ends]=", "[[nested]]", "]=]]==]",
                         "\nleading", "x\n", "q\"uote\\", "cr\r\nlf", "[=[",    "a]"};
  for (const char* text : texts) {
    Run("probe = " + LuaLongString(text));
    EXPECT_EQ(Get("probe"), text) << LuaLongString(text);
  }
  // The ]] inside the text would end a plain long string, so one equals sign is added. Lua drops a
  // newline directly after the opening bracket; the extra one is spent on that, and a text's own
  // leading newline survives.
  EXPECT_EQ(LuaLongString("a]]b"), "[=[\na]]b]=]");
  EXPECT_EQ(LuaLongString("plain"), "[[\nplain]]");
}
