/*
 * Drives the game tree from Lua and checks the outcome from C++. The fixture registers two test
 * classes, places a spawn pattern in the tree and runs a Lua file whose functions build and
 * reshape a small world; the tests then call the engine_ functions through Run and Get and look
 * the nodes up by path. A refused call throws ReportedFatal after reporting a message, which an
 * ErrorCapture collects. Deletions are completed by the next Tick, so tests tick before they check
 * that a node is gone or has returned to its pool.
 */
#include "core/ge_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "core/LuaQuote.h"
#include "core/ge_events.h"
#include "core/ge_param.h"
#include "platform/PL_Files.h"
#include "tests/core/ge_TreeFixture.h"

namespace {

// Adds nothing to the list it derives from; it gives the scripts a class name with a pool of its
// own.
class TTestPooled : public TBaseGameObjectList {};

// Spawns a list with one number child.
class TTestPattern : public TBaseGameObjectList, public IGameObjectPattern {
 public:
  // The child is made below the new list, not below the pattern, so the pattern stays as it is and
  // can spawn again.
  void spawn(const std::string& name, TBaseGameObject* parent) override {
    auto* spawned = CreateChild<TBaseGameObjectList>(name, parent);
    CreateChild<TGameObjectSubParam>("size", spawned)->setValue(2.5f);
  }
};

// Every node below `node`: path, class and, for values, the text form.
void dump(TBaseGameObject* node, const std::string& path, std::ostringstream& out) {
  // A value gives a line such as "obj.ship1.kills TGameObjectIntParam = [31]"; a node of another
  // kind, an event for instance, shows its path and class alone.
  out << path << " " << node->ClassName();
  if (dynamic_cast<TGameObjectBaseParam*>(node) || dynamic_cast<TGameObjectParam*>(node))
    out << " = [" << node->stringValue() << "]";
  out << "\n";
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  while (node->IterNext(cursor, child)) dump(child, path + "." + child->Name(), out);
}

// The given path starts each line, so dumps of two subtrees can be compared after one path is
// replaced by the other.
std::string dumpOf(const std::string& path) {
  std::ostringstream out;
  dump(GetObjByPath(path), path, out);
  return out.str();
}

class TreeScripts : public GameTree {
 protected:
  // The classes are registered before the pattern is made, since CreateGameObject finds its class
  // by name.
  void SetUp() override {
    GameTree::SetUp();
    RegisterGameObjectClass<TTestPooled>("TTestPooled");
    RegisterGameObjectClass<TTestPattern>("TTestPattern");
    CreateGameObject("TTestPattern", "fighter", CreateChild<TBaseGameObjectList>("patterns", gGlobalObjects));
    machine_.RunFile(vesk_test::SourceDir() + "/tests/core/fixtures/tree_fixture.lua");
  }
  // The first message a fatal script call reports; "" when it reports none.
  std::string FirstFatal(const std::string& lua) {
    // Messages go to this inner capture and not to the fixture's capture_, so a test can provoke
    // refusals and still expect capture_ to be empty at its end.
    vesk_test::ErrorCapture capture;
    EXPECT_THROW(Run(lua), vesk_test::ReportedFatal) << lua;
    return capture.Messages().empty() ? std::string() : capture.Messages().front();
  }
};

}  // namespace

TEST_F(TreeScripts, ScriptsBuildNodesOfEveryKindAndReadThemBack) {
  Run("buildWorld()");
  EXPECT_EQ(Get("readBack()"),
            "75.5|0.100000001490116|31|2|1.00000002004088E20|{[[\nmax]],[[\ncur]],[[\nspeed]],[[\nonTick]],}");
  EXPECT_EQ(FindObjByPath("obj.ship1.texts.t1")->stringValue(), "a]]b");
  // Lua drops a line break that directly follows the opening of a long string, so a text that
  // begins with one shows whether it was quoted with that in mind.
  EXPECT_EQ(FindObjByPath("obj.ship1.texts.t3")->stringValue(), "\nstarts with a line break");
  // The copy is a whole subtree of the same classes, values included.
  std::string original = dumpOf("obj.ship1");
  std::string copy = dumpOf("obj.ship2");
  // The first line of each dump names the root itself and is cut off. In the rest the original's
  // paths are rewritten to the copy's before the two are compared.
  EXPECT_EQ(copy.substr(copy.find('\n')), [&] {
    std::string text = original.substr(original.find('\n'));
    // The position need not move on after a replacement: the new path does not contain the one
    // searched for, so the next search passes it.
    size_t at = 0;
    while ((at = text.find("obj.ship1", at)) != std::string::npos) text.replace(at, 9, "obj.ship2");
    // The one value meant to differ: the original counts 31 kills and the copy 2. If that line
    // were absent, find would give npos and replace would throw, so the test could not pass
    // unnoticed.
    text.replace(text.find("kills TGameObjectIntParam = [31]"), 32, "kills TGameObjectIntParam = [2]");
    return text;
  }());
  EXPECT_EQ(Get("engine_IsVar('obj.ship1')"), "1");
  EXPECT_EQ(Get("engine_IsVar('obj.nothing')"), "0");
  // A leaf has no children, and its list of names is an empty Lua table rather than an error.
  EXPECT_EQ(Get("engine_GetTable('obj.ship1.kills')"), "{}");
}

TEST_F(TreeScripts, ScriptsMoveDeleteSpawnAndTakeFromPools) {
  Run("buildWorld() reshapeWorld()");
  EXPECT_EQ(Get("deletedAtOnce"), "0");
  EXPECT_NE(FindObjByPath("obj.ship1.moved"), nullptr);
  EXPECT_EQ(FindObjByPath("obj.spawned.size")->stringValue(), "2.5");
  EXPECT_EQ(Get("bulletPath"), "obj.bullet");
  EXPECT_EQ(Get("bulletId"), "bullet");
  TBaseGameObject* bullet = FindObjByPath("obj.bullet");
  // A pool slot shows that the object was taken from a pool and not made on its own.
  ASSERT_NE(bullet->PoolSlot(), nullptr);
  EXPECT_EQ(goman->GetManager("TTestPooled")->Pool()->GetName(), "TTestPooled_m");
  Tick(1);
  EXPECT_EQ(FindObjByPath("spare"), nullptr);

  // A stale handle is a reported error, not a read of freed memory.
  std::string hex = Get("bulletHex");
  // The tick after the deletion puts the bullet back into its pool, where it has no handle, so the
  // hex text read before no longer leads to an object.
  Run("engine_DelVar('obj.bullet')");
  Tick(1);
  EXPECT_THROW(Run("engine_GetPath('" + hex + "')"), vesk_test::ReportedFatal);
  EXPECT_THROW(Run("engine_SpawnVar('obj.ship1', 'obj', 'x')"), vesk_test::ReportedFatal);
  // Searched for among all messages, because the stale handle above has already reported into the
  // same capture.
  EXPECT_NE(std::find(capture_.Messages().begin(), capture_.Messages().end(), "engine_SpawnVar error: AV"),
            capture_.Messages().end());
}

TEST_F(TreeScripts, ScriptFunctionFaultsAreReported) {
  struct Case {
    const char* lua;
    // With nullptr the call still has to throw and report something, but the wording is left open.
    const char* firstMessage;
  };
  const Case cases[] = {
      {"engine_SetVar('bal.maxOverheatValue')", "engine_SetVar error: lua_gettop(L)<>2"},
      {"engine_GetVar('bal.none')", "engine_GetVar error: элемента bal.none не существует"},
      {"engine_Execute('none')", "engine_Execute error: элемента none не существует"},
      {"engine_AddVar('', 'x', 'TNoSuchClass')", nullptr},
      {"engine_DelVar('items.none')", "TBaseGameObject.GetObj error: в элементе ->items->_G не найден элемент none"},
      {"engine_GetPath('0')", "engine_GetPath error: AV"},
      {"engine_GetId('abc')", nullptr},
      {"engine_AddVar('bal.maxOverheatValue', 'child')", nullptr},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that front() is the first message of this call and not of an
    // earlier one.
    vesk_test::ErrorCapture capture;
    EXPECT_THROW(Run(c.lua), vesk_test::ReportedFatal) << c.lua;
    ASSERT_FALSE(capture.Messages().empty()) << c.lua;
    if (c.firstMessage) {
      EXPECT_EQ(capture.Messages().front(), c.firstMessage) << c.lua;
    }
  }
}

TEST_F(TreeScripts, RootConstantsAndTheEmptyCommand) {
  EXPECT_EQ(Get("engine_GetVar('bal.playerShipMaxAttackers')"), "1");
  EXPECT_EQ(Get("engine_GetVar('bal.playerShipDamagedProcent')"), "50");
  Run("engine_SetVar('bal.maxOverheatValue', '12.5')");
  // The script's path and index 0 of the constants lead to the same value, so a change from Lua is
  // seen by the C++ side at once.
  EXPECT_FLOAT_EQ(gGameConstants->Value(0), 12.5f);
  // select('#') counts results, nil included: an empty command has to return nothing at all, not
  // one nil.
  Run("n = select('#', engine_Execute('emptyObjects'))");
  EXPECT_EQ(Get("n"), "0");
}

TEST_F(TreeScripts, ASavedSubtreeLoadsBackIntoAFreshTreeUnchanged) {
  std::string file = capture_.LogsFolder() + "/world.lua";
  Run("buildWorld()");
  std::string saved = dumpOf("obj");
  // LuaQuote turns the path into a Lua literal, so characters such as a backslash do not act as
  // escapes.
  Run("engine_SaveToFile('obj', " + LuaQuote(file) + ")");
  std::string content;
  ASSERT_TRUE(platform::ReadWholeFile(file, content));
  EXPECT_TRUE(content.starts_with("saveFormat = ")) << content.substr(0, 40);  // text, never compiled
  // No temporary file may be left beside the saved one.
  EXPECT_FALSE(platform::FileExists(file + ".tmp"));

  // A fresh tree of the same shape with other values.
  FreeGlobalObjects();
  CreateGlobalObjects();
  CreateGameVars();
  Run("buildWorld()");
  // Changes a statistic, a text, a node with a space in its name and a part of a vector, so the
  // load has to overwrite values of several kinds.
  Run("engine_SetVar('obj.ship1.param.armor', '1') engine_SetVar('obj.ship1.texts.t1', 'other')"
      "engine_SetVar('obj.ship1.odd name', '0') engine_SetVar('obj.ship2.pos.z', '7')");
  // Without this difference the last check would also hold for a load that does nothing.
  ASSERT_NE(dumpOf("obj"), saved);
  Run("engine_LoadFromFile('obj', " + LuaQuote(file) + ")");
  EXPECT_EQ(dumpOf("obj"), saved);
}

TEST_F(TreeScripts, NativeAndScriptHooksOfEventsRunFromScripts) {
  auto* beacon = CreateChild<TBaseGameObjectList>("beacon", gGlobalObjects->FindChild("obj"));
  auto* events = CreateChild<TGameEventList>("events", beacon);
  auto* ping = CreateChild<TGameEvent>("onPing", events);
  int nativeCalls = 0;
  // The handler is given the beacon, the owner of the "events" list, and neither the list nor the
  // event itself.
  ping->SetEventFunc([&](TEngineObject* object, TEngineObject*) {
    EXPECT_EQ(object, beacon);
    ++nativeCalls;
  });
  // The value of an event is its Lua text. Setting it leaves the native handler in place, so each
  // of the two executions below runs both and both counters reach 2.
  Run("engine_SetVar('obj.beacon.events.onPing', 'pinged = (pinged or 0) + 1')");
  EXPECT_EQ(Get("engine_GetVar('obj.beacon.events.onPing')"), "pinged = (pinged or 0) + 1");
  Run("engine_Execute('obj.beacon.events.onPing') engine_Execute('obj.beacon.events.onPing')");
  EXPECT_EQ(nativeCalls, 2);
  EXPECT_EQ(Get("pinged"), "2");
  EXPECT_TRUE(ping->Fired());
}

TEST_F(TreeScripts, PooledNodesTakenAgainAreSetAndReadWhole) {
  struct Case {
    const char* className;
    const char* value;
  } cases[] = {{"TGameObjectParam", "5"}, {"TGameEvent", "x = 1"}};
  for (const Case& c : cases) {
    goman->FindOrCreateManager(c.className, 4);  // small pools keep the test quick
    // The first use takes a node fresh from the pool, the second one that has been used, deleted
    // and returned.
    for (int use = 0; use < 2; ++use) {
      Run(std::string("engine_AddCashedVar('items', 'p', '") + c.className + "') engine_SetVar('items.p', " +
          LuaQuote(c.value) + ") got = engine_GetVar('items.p') engine_DelVar('items.p')");
      EXPECT_EQ(Get("got"), c.value) << c.className << " use " << use;
      // Returns the deleted node to the pool before the next use asks for one.
      Tick(1);
    }
  }
  EXPECT_TRUE(capture_.Messages().empty());
}

// The engine reaches its own lists, the constants and the fixed children of
// a class through pointers of its own; what scripts add stays theirs.
TEST_F(TreeScripts, ScriptsNeitherDeleteNorMoveWhatTheEngineHolds) {
  // Makes a pool of four before engine_AddCashedVar asks for the class and would have to set one
  // up itself.
  goman->FindOrCreateManager("TGameObjectMemoryNode", 4);
  Run("engine_AddVar('items', 'memory', 'TGameObjectMemoryNode')"
      "engine_AddCashedVar('items', 'pooled', 'TGameObjectMemoryNode')");
  const char* const held[] = {"ticked",
                              "created",
                              "created2",
                              "linked",
                              "packed",
                              "deleted",
                              "mesh",
                              "bal",
                              "ini",
                              "sequences",
                              "obj",
                              "items",
                              "player",
                              "bal.maxOverheatValue",
                              "items.memory.obj",
                              "items.pooled.range",
                              "emptyObjects"};
  // Covers the engine's lists, nodes at the top of the tree, a constant, and fixed children of
  // both a newly made and a pooled node. Each is looked up first, so a wrong path does not pass
  // for a refusal.
  for (const std::string path : held) {
    TBaseGameObject* node = GetObjByPath(path);
    EXPECT_EQ(FirstFatal("engine_DelVar('" + path + "')"),
              "engine_DelVar error: " + node->GetDebugPath() + " is held by the engine and cannot be deleted");
    // "fractions" accepts nodes from scripts, as the end of this test shows, so the refusal is due
    // to the node being moved.
    EXPECT_EQ(FirstFatal("engine_SetParent('" + path + "', 'fractions')"),
              "engine_SetParent error: " + node->GetDebugPath() + " is held by the engine and cannot be moved");
    EXPECT_FALSE(node->IsDeleted()) << path;
    EXPECT_EQ(FindObjByPath(path), node) << path;
  }
  Tick(1);

  // A pooled node whose children went with its deletion makes them again, held.
  TBaseGameObject* pooled = GetObjByPath("items.pooled");
  Run("engine_DelVar('items.pooled')");
  Tick(1);
  Run("engine_AddCashedVar('items', 'again', 'TGameObjectMemoryNode')");
  // The same object has to come back, or the check below would say nothing about children made a
  // second time.
  ASSERT_EQ(GetObjByPath("items.again"), pooled);
  EXPECT_NE(FirstFatal("engine_DelVar('items.again.obj')"), "");

  const size_t reported = capture_.Messages().size();
  // The rule covers single fixed children, not their owner: a node added by script can be moved
  // away and deleted, and "memory" and "again" go as a whole with the children they hold.
  Run("engine_AddVar('items.memory', 'note') engine_SetParent('items.memory.note', 'fractions')"
      "engine_DelVar('fractions.note') engine_DelVar('items.memory') engine_DelVar('items.again')");
  Tick(1);
  EXPECT_EQ(FindObjByPath("items.memory"), nullptr);
  EXPECT_EQ(capture_.Messages().size(), reported);
}

// The deleted list frees what it holds without deleting it: a live event
// moved there was freed while the ticked list still fired it.
TEST_F(TreeScripts, NothingIsMadeOrMovedIntoTheEnginesListsOrBelowADeletedNode) {
  int fired = 0;
  auto* ship = CreateChild<TBaseGameObjectList>("ship", GetObjByPath("obj"));
  auto* onTick = CreateChild<TonTick>("onTick", CreateChild<TGameEventList>("events", ship));
  onTick->SetEventFunc([&fired](TEngineObject*, TEngineObject*) { ++fired; });
  onTick->Activate();
  // There is no tick after the deletion, so the node still waits in the deleted list and can be
  // tried as a parent below.
  Run("engine_AddVar('items', 'gone') engine_DelVar('items.gone')");
  // The name is read back from the list instead of assuming that the node is still called "gone"
  // there.
  const std::string gone = GetObjByPath("deleted")->ChildAt(0)->Name();
  // Five attempts are made on each list: moving the live event, moving the ship above it, making a
  // node as a copy, taking one from a pool and spawning one from a pattern.
  for (const char* list : {"deleted", "ticked", "created", "created2", "linked"}) {
    const std::string path = list;
    const std::string refused = GetObjByPath(path)->GetDebugPath() + " takes no children from scripts";
    EXPECT_EQ(FirstFatal("engine_SetParent('obj.ship.events.onTick', '" + path + "')"),
              "engine_SetParent error: " + refused);
    EXPECT_EQ(FirstFatal("engine_SetParent('obj.ship', '" + path + "')"), "engine_SetParent error: " + refused);
    EXPECT_EQ(FirstFatal("engine_AddVar('" + path + "', 'zz', 'TBaseGameObjectList', 'obj.ship')"),
              "engine_AddVar error: " + refused);
    EXPECT_EQ(FirstFatal("engine_AddCashedVar('" + path + "', 'zz', 'TTestPooled')"),
              "engine_AddCashedVar error: " + refused);
    EXPECT_EQ(FirstFatal("engine_SpawnVar('patterns.fighter', '" + path + "', 'zz')"),
              "engine_SpawnVar error: " + refused);
  }
  EXPECT_EQ(
      FirstFatal("engine_SetParent('obj.ship', 'deleted." + gone + "')"),
      "engine_SetParent error: " + GetObjByPath("deleted." + gone)->GetDebugPath() + " takes no children from scripts");
  // Nor by any other way into the tree.
  vesk_test::ErrorCapture capture;
  // The same holds for a direct call from C++, which reports a message of SetParent's own.
  EXPECT_THROW(ship->SetParent(gDeletedObjects), vesk_test::ReportedFatal);
  EXPECT_EQ(capture.Messages().at(0), "TBaseGameObject.SetParent error: ->deleted->_G takes no children");
  Tick(1);
  Tick(1);
  // Two ticks and two calls: after all refusals the event is still switched on and fires once a
  // tick.
  EXPECT_EQ(fired, 2);
  EXPECT_EQ(FindObjByPath("obj.ship.events.onTick"), onTick);
  EXPECT_EQ(FindObjByPath("ticked.zz"), nullptr);
}

// "packed" is the one list scripts fill: a node moved under it has the holes
// of its child list removed once.
TEST_F(TreeScripts, ANodeMovedUnderPackedLosesItsHolesOnce) {
  Run("engine_AddVar('items', 'holder', 'TBaseGameObjectList')"
      "engine_AddVar('items.holder', 'a', 'TBaseGameObjectList') engine_AddVar('items.holder', 'b', "
      "'TBaseGameObjectList')"
      "engine_SetParent('items.holder.a', 'items') engine_SetParent('items.holder', 'packed')");
  TBaseGameObject* holder = GetObjByPath("packed.holder");
  // Moving "a" away leaves an empty place in the child list, so two entries are counted while "b"
  // is the one child left.
  ASSERT_EQ(holder->Children().size(), 2u);
  Tick(1);
  EXPECT_EQ(holder->Children().size(), 1u);
  // The tick also empties "packed" itself, so the holder is not gone through again on later ticks;
  // the pointer to it is still good.
  EXPECT_TRUE(GetObjByPath("packed")->Children().empty());
}

TEST_F(TreeScripts, ACopyIntoItsOwnSubtreeIsRefused) {
  Run("engine_AddVar('items', 'a', 'TBaseGameObjectList') engine_AddVar('items.a', 'x', 'TGameObjectSubParam')");
  // The new "b" is itself a child of "a", so the copy would meet its own target among the nodes it
  // has to copy.
  EXPECT_EQ(FirstFatal("engine_AddVar('items.a', 'b', 'TBaseGameObjectList', 'items.a')"),
            "TBaseGameObject.CopyTo error: ->a->items->_G cannot be copied into its own subtree (->b->a->items->_G)");
  EXPECT_EQ(FindObjByPath("items.a.b.x"), nullptr);
  // Into itself and beside itself a copy goes as usual.
  Run("engine_SetVar('items.a.x', '4') engine_AddVar('items', 'c', 'TBaseGameObjectList', 'items.a')");
  EXPECT_EQ(Get("engine_GetVar('items.c.x')"), "4");
  GetObjByPath("items.a")->CopyTo(GetObjByPath("items.a"));
  // The two children are "x" and the "b" made before its copy was refused; copying "a" onto itself
  // adds none.
  EXPECT_EQ(GetObjByPath("items.a")->GetChildCount(), 2);
}

// Every walk of the tree recurses once per level: the depth of a tree is
// bounded, and a tree at the bound is written, saved, copied and freed.
TEST_F(TreeScripts, TreesAreBoundedInDepthAndWalkedWholeAtTheBound) {
  TBaseGameObject* items = GetObjByPath("items");
  TBaseGameObject* deepest = items;
  // "items" counts as level 1, so the loop starts at 2 and the last "d" lies exactly at the bound.
  for (int32_t depth = 2; depth <= kMaxTreeDepth; ++depth) deepest = CreateChild<TBaseGameObjectList>("d", deepest);
  EXPECT_EQ(FirstFatal("engine_AddVar(" + LuaQuote(deepest->GetPath()) + ", 'd')"),
            "TBaseGameObject.SetParent error: d cannot go below d: the tree would be more than " +
                std::to_string(kMaxTreeDepth) + " levels deep");
  // The refused node must not be left hanging below the deepest one.
  EXPECT_EQ(deepest->GetChildCount(), 0);
  // A subtree moved below another counts with its own levels.
  Run("engine_AddVar('', 'tall', 'TBaseGameObjectList') engine_AddVar('tall', 'd', 'TBaseGameObjectList')");
  // Below the parent of the deepest node "tall" alone would still fit at the last level, but its
  // own child would be one level too deep, so the whole move is refused.
  EXPECT_NE(FirstFatal("engine_SetParent('tall', " + LuaQuote(deepest->Parent()->GetPath()) + ")"), "");
  EXPECT_EQ(GetObjByPath("tall")->Parent(), gGlobalObjects);

  // Saved from the top, the tree loads back: Lua reads tables nested that deep.
  std::string file = capture_.LogsFolder() + "/deep.lua";
  // exec_table is cleared between saving and loading, so what is read from it further down comes
  // from this load.
  Run("engine_SaveToFile('items', " + LuaQuote(file) + ") exec_table = nil engine_LoadFromFile('items', " +
      LuaQuote(file) + ")");
  std::string content;
  ASSERT_TRUE(platform::ReadWholeFile(file, content));
  EXPECT_TRUE(content.starts_with("saveFormat = ")) << content.substr(0, 40);
  std::string levels;
  for (int32_t depth = 2; depth <= kMaxTreeDepth; ++depth) levels += ".d";
  EXPECT_EQ(Get("exec_table" + levels + ".engineType"), "TBaseGameObjectList");
  // "copy" stands at level 1 like "items", so the copied chain reaches the bound without passing
  // it.
  Run("engine_AddVar('', 'copy', 'TBaseGameObjectList', 'items')");
  EXPECT_EQ(GetObjByPath("copy")->GetChildCount(), 1);
  Run("engine_DelVar('copy') engine_DelVar('items.d')");
  Tick(1);
  EXPECT_EQ(items->GetChildCount(), 0);
  // The refusals above went into captures of their own; saving, loading, copying and freeing at
  // full depth must report nothing.
  EXPECT_TRUE(capture_.Messages().empty());
}
