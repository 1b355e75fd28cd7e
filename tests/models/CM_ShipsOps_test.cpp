#include "models/CM_ShipsOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "core/Conversions.h"
#include "models/CM_PhysicOps.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/models/GameOpsFixtures.h"
#include "tests/models/ShipWorld.h"

namespace {

// A render root as gEngine with ship-like children; its registry is the one
// the root's game operations make.
class ShipsRegistry : public gameops_test::GameOpsTest {
 protected:
  ShipsRegistry() {
    RE_CreateCounters();
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    CM_InstallShipsRegistry();
    RegisterPhysicOpsMaker();
    IGameInterface* game = nullptr;
    gEngine->GetGameInterface(game);
    IShipsOps* ships = nullptr;
    game->GetShipsOps(ships);
    registry_ = dynamic_cast<ShipsOpsClass*>(ships);
  }
  ~ShipsRegistry() override {
    // The tree goes with the root: units left alive would stay in the name
    // index and answer the next test's searches.
    gEngine->DiscardBRU();
    gEngine->Free();
    gDestroyManager->Process();
    gEngine = nullptr;
  }

  // A child of the root with that strID and flags.
  TBaseRenderUnit* Ship(const std::string& strID, uint64_t flags = BRU_PHYSICAL, TBaseRenderUnit* parent = nullptr) {
    if (!parent) parent = gEngine;
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(parent);
    unit->SetName(strID + "_unit");
    unit->SetStrID(strID);
    unit->_Set(flags);
    parent->AddChild(unit);
    return unit;
  }
  // Discards the unit and frees it at the end of the frame, as the root's clean-up does.
  static void Destroy(TBaseRenderUnit* unit) {
    unit->MarkDiscarded();
    gEngine->CleanChildLists();
    gDestroyManager->Process();
  }
  // The units of the root's tree carrying a bit of the flags, as a plain walk
  // of every unit finds them: depth first, each unit before its children.
  static std::vector<TBaseRenderUnit*> Walked(uint64_t flags) {
    std::vector<TBaseRenderUnit*> walked;
    gEngine->ForEachInTree(
        [&](TBaseRenderUnit* unit, void*) {
          if (unit->_Is(flags) && !unit->_Is(BRU_UNDEFINED)) walked.push_back(unit);
          return true;
        },
        nullptr);
    return walked;
  }
  bool Cached(TBaseRenderUnit* unit) const {
    const std::vector<TBaseRenderUnit*>& cache = registry_->GetCachedShips(kShipLikeFlags);
    return std::find(cache.begin(), cache.end(), unit) != cache.end();
  }

  ShipsOpsClass* registry_ = nullptr;
  vesk_test::RestoreGlobals<TEngineClass*> restoreEngine_{gEngine};
};

TEST_F(ShipsRegistry, NamesMatchInAnyCaseOnlyWhileTheCachedListHoldsTheShip) {
  ASSERT_NE(registry_, nullptr);
  TBaseRenderUnit* early = Ship("Alpha");
  registry_->GetCachedShips(kShipLikeFlags);  // holds early only
  TBaseRenderUnit* late = Ship("Bravo");
  Ship("plain", 0);  // not ship-like
  TBaseRenderUnit* turret = Ship("Gun", BRU_TURRET, early);
  TBaseRenderUnit* unnamed = Ship("");  // a ship without a strID answers to its name
  unnamed->SetName("s2");
  struct Case {
    const char* name;
    const char* search;
    TBaseRenderUnit* found;
  } const cases[] = {
      {"cached, other case", "ALPHA", early},
      {"cached, same case", "Alpha", early},
      {"new since the cache, same case: the rebuild finds it", "Bravo", late},
      {"not ship-like", "plain", nullptr},
      {"turret on a ship, found through the tree", "GUN", turret},
      {"unknown", "Charlie", nullptr},
      {"no strID: the rebuild compares the name", "s2", unnamed},
      {"no strID, name in another case", "S2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBaseRenderUnit* found = early;
    EXPECT_EQ(registry_->FindShipByName(c.search, found), c.found != nullptr);
    EXPECT_EQ(found, c.found);
  }
  // A ship new since the cache, searched in another case: the stale list
  // misses it and the rebuilt one compares exactly.
  registry_->ClearCache();
  registry_->GetCachedShips(kShipLikeFlags);
  TBaseRenderUnit* third = Ship("Delta");
  TBaseRenderUnit* found = early;
  EXPECT_FALSE(registry_->FindShipByName("DELTA", found));
  EXPECT_EQ(found, nullptr);
  // The rebuild holds it now: any case finds it.
  EXPECT_TRUE(registry_->FindShipByName("DELTA", found));
  EXPECT_EQ(found, third);
  // The root forwards the search.
  EXPECT_TRUE(gEngine->FindShipBRUByName("bravo", found));
  EXPECT_EQ(found, late);
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

TEST_F(ShipsRegistry, PartNamesFindTheShipWhoseStrIDTheTextHolds) {
  TBaseRenderUnit* ship = Ship("ship07");
  Ship("");  // an empty strID lies in no text
  struct Case {
    const char* text;
    TBaseRenderUnit* found;
  } const cases[] = {
      {"ship07", ship}, {"wing_ship07_left", ship}, {"SHIP07_wing", nullptr}, {"ship0", nullptr}, {"", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TBaseRenderUnit* found = ship;
    EXPECT_EQ(registry_->FindShipByPartName(c.text, found), c.found != nullptr);
    EXPECT_EQ(found, c.found);
  }
}

TEST_F(ShipsRegistry, FindShipBRUAnswersLiveShipLikeUnitsOfTheTreeAndClearsTheOthers) {
  TBaseRenderUnit* cached = Ship("cached");
  registry_->GetCachedShips(kShipLikeFlags);
  TBaseRenderUnit* later = Ship("later", BRU_CANNON);
  TBaseRenderUnit* discarded = Ship("discarded");
  TBaseRenderUnit* plain = Ship("plain", 0);
  collide_test::UnitPtr loose = collide_test::MakeUnit();
  loose->_Set(BRU_PHYSICAL);
  registry_->ClearCache();
  registry_->GetCachedShips(kShipLikeFlags);  // holds discarded before it is marked
  discarded->MarkDiscarded();
  struct Case {
    const char* name;
    TBaseRenderUnit* unit;
    bool found;
  } const cases[] = {
      {"in the cached list", cached, true},
      {"made after the list: found through the rebuild", later, true},
      {"discarded", discarded, false},
      {"without a ship-like flag", plain, false},
      {"outside the root's tree", loose.get(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBaseRenderUnit* unit = c.unit;
    EXPECT_EQ(registry_->FindShipBRU(unit), c.found);
    EXPECT_EQ(unit, c.found ? c.unit : nullptr);
    unit = c.unit;
    EXPECT_EQ(gEngine->FindShipBRU(unit), c.found);
  }
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
  TBaseRenderUnit* none = nullptr;
  EXPECT_EQ(FatalOf([&] { registry_->FindShipBRU(none); }), "ShipsOpsClass.FindShipBRU: _shipBRU=nil");
}

TEST_F(ShipsRegistry, TheCachedListForgetsUnitsThatEndAndSearchesPassOverUndefinedOnes) {
  TBaseRenderUnit* doomed = Ship("doomed");
  TBaseRenderUnit* undefined = Ship("undefined");
  ASSERT_TRUE(Cached(doomed));
  Destroy(doomed);
  EXPECT_TRUE(registry_->HasCache());
  EXPECT_EQ(registry_->GetCachedShips(kShipLikeFlags), std::vector<TBaseRenderUnit*>{undefined});
  // Still listed, but undefined: neither pass of the search answers it.
  undefined->_Set(BRU_UNDEFINED);
  TBaseRenderUnit* found = undefined;
  EXPECT_FALSE(registry_->FindShipByName("undefined", found));
  EXPECT_EQ(found, nullptr);
  // The cached list's pass goes on past an undefined unit of the name to the next one.
  TBaseRenderUnit* twin = Ship("UNDEFINED");
  undefined->_Clear(BRU_UNDEFINED);
  registry_->ClearCache();
  ASSERT_EQ(registry_->GetCachedShips(kShipLikeFlags), (std::vector<TBaseRenderUnit*>{undefined, twin}));
  undefined->_Set(BRU_UNDEFINED);
  EXPECT_TRUE(registry_->FindShipByName("Undefined", found));
  EXPECT_EQ(found, twin);
}

// A search for a name few ships of the root carry reads their places in
// the root's list, not a walk of the tree, while the tree changes between
// searches; where a unit of the name lies deeper, or two are listed, the
// walk's order decides as before.
TEST_F(ShipsRegistry, ASearchOfAFewNamedUnitsWalksNoTree) {
  TBaseRenderUnit* carrier = Ship("carrier");
  registry_->GetCachedShips(kShipLikeFlags);
  const uint64_t walks = registry_->TreeWalks() + registry_->DerivedWalks();
  TBaseRenderUnit* found = nullptr;
  for (int i = 0; i < 3; ++i) {
    TBaseRenderUnit* late = Ship("late" + std::to_string(i));        // the tree changed
    ASSERT_TRUE(registry_->FindShipByName(late->GetName(), found));  // the exact name: the second pass
    EXPECT_EQ(found, late);
    EXPECT_FALSE(registry_->FindShipByName("nobody", found));
    EXPECT_EQ(found, nullptr);
  }
  EXPECT_EQ(registry_->TreeWalks() + registry_->DerivedWalks(), walks);
  // The search dropped the held list: the next reader's is fresh.
  EXPECT_FALSE(registry_->HasCache());
  EXPECT_EQ(registry_->GetCachedShips(kShipLikeFlags), Walked(kShipLikeFlags));
  TBaseRenderUnit* second = Ship("twin");
  TBaseRenderUnit* first = Ship("twin", BRU_CANNON, carrier);  // before the other in the walk
  registry_->ClearCache();
  ASSERT_TRUE(registry_->FindShipByName("TWIN", found));
  EXPECT_EQ(found, first);
  second->SetStrID("Twin");
  ASSERT_TRUE(registry_->FindShipByName("Twin", found));
  EXPECT_EQ(found, first);  // the cached list's any case before the exact strID
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

TEST_F(ShipsRegistry, TheRootDropsTheCachedListAfterEachFrame) {
  Ship("first");
  registry_->GetCachedShips(kShipLikeFlags);
  ASSERT_TRUE(registry_->HasCache());
  gEngine->Render();
  EXPECT_FALSE(registry_->HasCache());
}

TEST_F(ShipsRegistry, EachMaskGetsACachedListOfItsOwnFlags) {
  TBaseRenderUnit* ship = Ship("ship");
  TBaseRenderUnit* turret = Ship("turret", BRU_TURRET);
  const std::vector<TBaseRenderUnit*> shipLike{ship, turret};
  const std::vector<TBaseRenderUnit*>& held = registry_->GetCachedShips(kShipLikeFlags);
  ASSERT_EQ(held, shipLike);
  // Asked while the ship-like list is held: the physical units alone, and
  // the held list stays where it was however many masks come after it.
  EXPECT_EQ(registry_->GetCachedShips(BRU_PHYSICAL), std::vector<TBaseRenderUnit*>{ship});
  for (uint64_t mask : {uint64_t(BRU_TURRET), uint64_t(BRU_CANNON), uint64_t(BRU_TURRET | BRU_PHYSICAL)})
    registry_->GetCachedShips(mask);
  EXPECT_EQ(held, shipLike);
  // Each stays the frame's list of its flags; a search rebuilds its own.
  TBaseRenderUnit* later = Ship("later");
  EXPECT_EQ(registry_->GetCachedShips(kShipLikeFlags), shipLike);
  TBaseRenderUnit* found = nullptr;
  ASSERT_TRUE(registry_->FindShipByName("later", found));
  EXPECT_EQ(found, later);
  EXPECT_EQ(registry_->GetCachedShips(kShipLikeFlags), (std::vector<TBaseRenderUnit*>{ship, turret, later}));
  EXPECT_EQ(registry_->GetCachedShips(BRU_PHYSICAL), std::vector<TBaseRenderUnit*>{ship});
  // A unit's end leaves every list; the frame's end drops them all.
  Destroy(ship);
  EXPECT_EQ(registry_->GetCachedShips(BRU_PHYSICAL), std::vector<TBaseRenderUnit*>{});
  EXPECT_EQ(registry_->GetCachedShips(kShipLikeFlags), (std::vector<TBaseRenderUnit*>{turret, later}));
  gEngine->Render();
  EXPECT_FALSE(registry_->HasCache());
}

// Searches by name read the units of that name through the index, where
// they read the names of every listed unit: through renames, copies, units
// that leave the tree alive or end, pooled units taken again, undefined
// ones and names that many units share, between frames and within one, a
// search answers as the passes over the lists do, and leaves the same
// cached list.
TEST_F(ShipsRegistry, SearchesByNameAnswerAsPassesOverTheListsWhileTheTreeChurns) {
  uint32_t seed = 777;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  const char* const names[] = {"Alpha", "ALPHA", "alpha", "Bravo", "bravo", "mine", "", "Mine"};
  auto someName = [&] { return std::string(names[next(std::size(names))]); };
  const uint64_t kinds[] = {BRU_PHYSICAL, BRU_TURRET, BRU_CANNON, 0};
  std::vector<TBaseRenderUnit*> units, idle;
  std::map<TBaseRenderUnit*, TBaseRenderUnit*> containers;
  auto forget = [&](TBaseRenderUnit* unit) {
    std::erase_if(units, [unit](TBaseRenderUnit* held) { return unit->ContainsUnit(held); });
  };
  auto anyUnit = [&] { return units[next(units.size())]; };
  auto add = [&](TBaseRenderUnit* unit) {
    TBaseRenderUnit* parent = units.empty() || next(3) == 0 ? gEngine : anyUnit();
    parent->AddChild(unit);
    containers[unit] = parent;
    units.push_back(unit);
  };
  for (int i = 0; i < 12; ++i) {
    TBaseRenderUnit* unit = Ship(someName(), kinds[next(std::size(kinds))]);
    unit->SetName(someName());
    containers[unit] = gEngine;
    units.push_back(unit);
  }
  int answered = 0, many = 0;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::string wanted = someName();
    switch (next(10)) {
      case 0: {
        TBaseRenderUnit* unit = TBaseRenderUnit::Create(gEngine);
        unit->SetName(someName());
        unit->SetStrID(someName());
        unit->_Set(kinds[next(std::size(kinds))]);
        add(unit);
        break;
      }
      case 1:
        anyUnit()->SetName(someName());
        break;
      case 2:
        anyUnit()->SetStrID(someName());
        break;
      case 3: {
        TBaseRenderUnit* unit = anyUnit();
        unit->_Is(BRU_UNDEFINED) ? unit->_Clear(BRU_UNDEFINED) : unit->_Set(BRU_UNDEFINED);
        break;
      }
      case 4:
        if (units.size() > 4) {
          TBaseRenderUnit* unit = anyUnit();
          forget(unit);
          Destroy(unit);
        }
        break;
      case 5:
        if (units.size() > 4) {  // out of the tree, alive: a list of before may hold it still
          TBaseRenderUnit* unit = anyUnit();
          forget(unit);
          containers[unit]->ReplaceChildWithNull(unit);
          idle.push_back(unit);
        }
        break;
      case 6:
        if (!idle.empty()) {  // back from its pool: no name, its strID kept
          TBaseRenderUnit* unit = idle.back();
          idle.pop_back();
          unit->Init(gEngine);
          unit->_Set(kinds[next(std::size(kinds))]);
          add(unit);
          wanted = unit->GetStrID();
        }
        break;
      case 7: {
        TBaseRenderUnit* source = anyUnit();
        if (source->_Is(BRU_UNDEFINED)) break;
        TBaseRenderUnit* copy = source->CreateCopy(source->ClassType(), gEngine);
        add(copy);
        wanted = copy->Name();
        break;
      }
      case 8:
        for (int i = 0; i < 9; ++i) {  // more of one name than the index is read for
          TBaseRenderUnit* unit = TBaseRenderUnit::Create(gEngine);
          unit->SetName("mine");
          unit->_Set(BRU_PHYSICAL);
          add(unit);
        }
        break;
      default:
        registry_->ClearCache();  // the frame's end
        break;
    }
    if (next(3) == 0) wanted = anyUnit()->Name();
    // The passes over the lists: the cached list, or the walk it would be
    // made of, in any case of the strID; then the walk, exactly.
    const std::vector<TBaseRenderUnit*> walked = Walked(kShipLikeFlags);
    const std::vector<TBaseRenderUnit*> cached =
        registry_->HasCache() ? registry_->GetCachedShips(kShipLikeFlags) : walked;
    TBaseRenderUnit* expected = nullptr;
    std::vector<TBaseRenderUnit*> expectedCache = walked;
    for (TBaseRenderUnit* unit : cached)
      if (SameTextIgnoreCase(unit->GetStrID(), wanted) && !unit->_Is(BRU_UNDEFINED)) {
        expected = unit;
        expectedCache = cached;
        break;
      }
    for (TBaseRenderUnit* unit : walked)
      if (!expected && (unit->GetStrID() == wanted || unit->Name() == wanted) && !unit->_Is(BRU_UNDEFINED))
        expected = unit;
    const std::vector<TBaseRenderUnit*>* named = TBaseRenderUnit::UnitsNamed(wanted);
    many += named && named->size() > 8;
    TBaseRenderUnit* found = gEngine;
    EXPECT_EQ(registry_->FindShipByName(wanted, found), expected != nullptr) << wanted;
    EXPECT_EQ(found, expected) << wanted;
    EXPECT_EQ(registry_->GetCachedShips(kShipLikeFlags), expectedCache);
    answered += expected != nullptr;
  }
  // Both kinds of search ran, and most found a unit.
  EXPECT_GT(answered, 200);
  EXPECT_GT(many, 10);
  for (TBaseRenderUnit* unit : idle) unit->Free();
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

TEST_F(ShipsRegistry, PhysicalUnitsSeeEveryOtherPhysicalUnitOfTheScene) {
  std::vector<TBaseRenderUnit*> ships = {Ship("a"), Ship("b"), Ship("c")};
  Ship("gun", BRU_TURRET);
  for (TBaseRenderUnit* ship : ships) {
    SCOPED_TRACE(ship->GetStrID());
    IOwnerBRU* owner = nullptr;
    ship->GetPhysicOps()->GetOwnerBRU(owner);
    std::vector<TBaseRenderUnit*> others;
    EXPECT_EQ(owner->GetBRUList(&others), 2);
    EXPECT_EQ(std::count(others.begin(), others.end(), ship), 0);
  }
}

TEST_F(ShipsRegistry, TheKeptListsFollowEveryChangeOfTheTreeANewWalkWouldSee) {
  TBaseRenderUnit* group = Ship("group", 0);
  TBaseRenderUnit* first = Ship("first");
  TBaseRenderUnit* inGroup = Ship("inGroup", BRU_PHYSICAL, group);
  TBaseRenderUnit* plain = Ship("plain", 0);
  Ship("gun", BRU_TURRET, first);
  TBaseRenderUnit* moved = Ship("moved");
  struct Case {
    const char* change;
    std::function<void()> apply;
  } const cases[] = {
      {"none", [] {}},
      {"a flag no list asks for", [&] { plain->_Set(BRU_LASER); }},
      {"a ship added under a plain unit", [&] { Ship("nested", BRU_PHYSICAL, plain); }},
      {"a plain unit becomes physical", [&] { plain->_Set(BRU_PHYSICAL); }},
      {"a ship stops being physical", [&] { first->_Clear(BRU_PHYSICAL); }},
      {"a ship undefined", [&] { inGroup->_Set(BRU_UNDEFINED); }},
      {"a ship defined again", [&] { inGroup->_Clear(BRU_UNDEFINED); }},
      {"a unit no list asks for undefined", [&] { Ship("spark", BRU_LASER)->_Set(BRU_UNDEFINED); }},
      {"the children sorted into the order they had", [&] { gEngine->SortChildren(); }},
      {"the children sorted into another order",
       [&] {
         first->SetSortOrder(3.0f);
         gEngine->SortChildren();
       }},
      {"a group holding a ship replaced by a placeholder", [&] { gEngine->ReplaceChildWithNull(group); }},
      {"a ship adopted by another parent",
       [&] {
         moved->SetPendingParent(first);
         gEngine->ApplyPendingParents();
       }},
      {"a turret's carrier discarded and cleaned away", [&] { Destroy(first); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    for (uint64_t flags : {uint64_t{BRU_PHYSICAL}, kShipLikeFlags}) registry_->GetShips(flags);  // kept
    c.apply();
    for (uint64_t flags : {uint64_t{BRU_PHYSICAL}, kShipLikeFlags}) {
      EXPECT_EQ(gEngine->GetBRUListWithFlag(flags), Walked(flags));
      EXPECT_EQ(registry_->GetShips(flags), Walked(flags));
    }
  }
}

// A list asked for fewer flags than a kept walk that is still current is that
// walk's units with those flags; a change the wider walk would see, or flags
// it did not ask for, send the list back to a walk of the tree.
TEST_F(ShipsRegistry, AListForFewerFlagsIsTakenFromAKeptWiderWalkOnlyWhileThatWalkHolds) {
  TBaseRenderUnit* group = Ship("group", 0);
  TBaseRenderUnit* first = Ship("first");
  Ship("inGroup", BRU_PHYSICAL, group);
  Ship("gun", BRU_TURRET, Ship("mount", 0, first));
  Ship("barrel", BRU_CANNON | BRU_OPAQUE, first);
  TBaseRenderUnit* plain = Ship("plain", BRU_OPAQUE);
  TBaseRenderUnit* turret = Ship("turret", BRU_TURRET | BRU_PHYSICAL);
  const uint64_t narrower[] = {BRU_PHYSICAL, BRU_TURRET, BRU_CANNON, BRU_TURRET | BRU_CANNON};
  registry_->GetShips(kShipLikeFlags);
  uint64_t walks = registry_->TreeWalks();
  for (uint64_t flags : narrower) EXPECT_EQ(registry_->GetShips(flags), Walked(flags)) << flags;
  EXPECT_EQ(registry_->TreeWalks(), walks);
  EXPECT_EQ(registry_->DerivedWalks(), std::size(narrower));
  // Flags beyond the wider walk's are found by a walk of their own.
  EXPECT_EQ(registry_->GetShips(BRU_PHYSICAL | BRU_OPAQUE), Walked(BRU_PHYSICAL | BRU_OPAQUE));
  EXPECT_EQ(registry_->TreeWalks(), walks + 1);

  struct Case {
    const char* change;
    std::function<void()> apply;
  } const cases[] = {
      {"none", [] {}},
      {"a flag no list asks for", [&] { plain->_Set(BRU_LASER); }},
      {"a ship added", [&] { Ship("late"); }},
      {"a turret added under a ship", [&] { Ship("gun2", BRU_TURRET, first); }},
      {"a plain unit becomes physical", [&] { plain->_Set(BRU_PHYSICAL); }},
      {"a physical turret stays a turret only", [&] { turret->_Clear(BRU_PHYSICAL); }},
      {"a ship undefined", [&] { first->_Set(BRU_UNDEFINED); }},
      {"a ship defined again", [&] { first->_Clear(BRU_UNDEFINED); }},
      {"the children sorted into another order",
       [&] {
         group->SetSortOrder(3.0f);
         gEngine->SortChildren();
       }},
      {"a group holding a ship replaced by a placeholder", [&] { gEngine->ReplaceChildWithNull(group); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    registry_->GetShips(kShipLikeFlags);
    c.apply();
    // The narrower lists are asked first, while the wider walk is the one of before the change.
    for (uint64_t flags : narrower) EXPECT_EQ(registry_->GetShips(flags), Walked(flags)) << flags;
    EXPECT_EQ(registry_->GetShips(kShipLikeFlags), Walked(kShipLikeFlags));
    walks = registry_->TreeWalks();
    for (uint64_t flags : narrower) EXPECT_EQ(registry_->GetShips(flags), Walked(flags)) << flags;
    EXPECT_EQ(registry_->TreeWalks(), walks);
  }
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

// A battle's tree changes every step: sparks come and go under the ships and
// under an effects group, ships join, end, are renamed and change flags, and
// units come back from their pools. The walks pass over subtrees without the
// flags asked and must still find what a walk of every unit finds.
TEST_F(ShipsRegistry, TheWalksOfAChurningTreeEqualAWalkOfEveryUnit) {
  TBaseRenderUnit* effects = Ship("effects", 0);
  std::vector<TBaseRenderUnit*> ships, sparks, idle;
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % below;
  };
  auto addShip = [&] {
    TBaseRenderUnit* ship = Ship("s" + std::to_string(next(1000)));
    TBaseRenderUnit* mount = Ship("", 0, ship);  // a plain group between the ship and its turret
    Ship("", BRU_TURRET, mount);
    Ship("", BRU_CANNON | BRU_OPAQUE, ship);
    ships.push_back(ship);
  };
  // The unit and every unit below it leave the test's lists.
  auto forget = [&](TBaseRenderUnit* unit) {
    auto below = [unit](TBaseRenderUnit* held) { return unit->ContainsUnit(held); };
    std::erase_if(ships, below);
    std::erase_if(sparks, below);
    return unit;
  };
  for (int i = 0; i < 6; ++i) addShip();
  uint64_t asked[] = {BRU_PHYSICAL, kShipLikeFlags, BRU_OPAQUE, BRU_LASER};
  for (int step = 0; step < 200; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // Sparks: under the effects group, under a ship or under another spark.
    for (int i = 0; i < 4; ++i) {
      TBaseRenderUnit* parent = effects;
      if (const uint32_t where = next(3); where == 1 && !ships.empty())
        parent = ships[next(ships.size())];
      else if (where == 2 && !sparks.empty())
        parent = sparks[next(sparks.size())];
      sparks.push_back(Ship("", BRU_BLEND, parent));
    }
    switch (next(9)) {
      case 0:
        addShip();
        break;
      case 1:  // a ship ends with its sparks
        if (!ships.empty()) {
          forget(ships[next(ships.size())])->MarkDiscarded();
        }
        break;
      case 2:
        if (!ships.empty()) ships[next(ships.size())]->SetStrID("r" + std::to_string(step));
        break;
      case 3:  // a spark deep in the effects becomes a shot that flies as a ship would
        if (!sparks.empty()) sparks[next(sparks.size())]->_Set(BRU_PHYSICAL | BRU_LASER);
        break;
      case 4:
        if (!ships.empty()) ships[next(ships.size())]->_Clear(BRU_PHYSICAL);
        break;
      case 5:  // a spark leaves its list and waits in its pool, children and handle gone
        if (!sparks.empty()) {
          TBaseRenderUnit* spark = forget(sparks[next(sparks.size())]);
          spark->Parent()->ReplaceChildWithNull(spark);
          spark->DiscardBRU();
          spark->DropHandle();
          idle.push_back(spark);
        }
        break;
      case 6:  // and is taken again, as a ship under another parent
        if (!idle.empty()) {
          const auto taken = idle.begin() + next(idle.size());
          TBaseRenderUnit* unit = *taken;
          idle.erase(taken);
          TBaseRenderUnit* parent = sparks.empty() ? effects : sparks[next(sparks.size())];
          unit->Init(parent);
          unit->SetStrID("again" + std::to_string(step));
          unit->_Set(BRU_PHYSICAL);
          parent->AddChild(unit);
          ships.push_back(unit);
        }
        break;
      case 7:
        if (!ships.empty()) ships[next(ships.size())]->SetSortOrder(static_cast<float>(next(5)));
        gEngine->SortChildren();
        break;
      default:
        break;
    }
    // The sparks that ran out end with the frame's clean-up.
    for (int i = 0; i < 3 && !sparks.empty(); ++i) forget(sparks[next(sparks.size())])->MarkDiscarded();
    if (next(2) == 0) {
      gEngine->CleanChildLists();
      gDestroyManager->Process();
    }
    // In a rotating order: a narrower list is asked before the wider walk and after it.
    std::rotate(std::begin(asked), std::begin(asked) + step % std::size(asked), std::end(asked));
    for (uint64_t flags : asked) {
      EXPECT_EQ(gEngine->GetBRUListWithFlag(flags), Walked(flags));
      EXPECT_EQ(registry_->GetShips(flags), Walked(flags));
      // Each unit a walk lists is linked with the registry, which hears of its end.
      for (TBaseRenderUnit* unit : registry_->GetShips(flags))
        EXPECT_TRUE(unit->IsSubscriber(registry_) && registry_->IsSubscriber(unit)) << unit->Name();
    }
    const std::vector<TBaseRenderUnit*> named = Walked(kShipLikeFlags);
    if (!named.empty()) {
      TBaseRenderUnit* wanted = named[next(named.size())];
      TBaseRenderUnit* found = nullptr;
      if (!wanted->GetStrID().empty()) {
        ASSERT_TRUE(registry_->FindShipByName(wanted->GetStrID(), found));
        EXPECT_EQ(found->GetStrID(), wanted->GetStrID());
      }
    }
  }
  // The walks passed over subtrees all along: no unit was listed twice.
  EXPECT_TRUE(TBaseRenderUnit::TreeFlagsKept());
  EXPECT_GT(registry_->DerivedWalks(), 0u);
  for (TBaseRenderUnit* unit : idle) unit->Free();
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

TEST_F(ShipsRegistry, AUnitListedTwiceOrUnderAnEndedUnitLeavesTheWalksWhole) {
  struct KeepAgain {
    ~KeepAgain() { TBaseRenderUnit::KeepTreeFlagsAgain(); }
  } keepAgain;
  // A unit whose list ended first: a flag it gains goes nowhere freed.
  TBaseRenderUnit* group = Ship("group", 0);
  TBaseRenderUnit* orphan = Ship("orphan", 0, group);
  gEngine->ReplaceChildWithNull(group);
  group->Free();
  gDestroyManager->Process();
  orphan->_Set(BRU_PHYSICAL);
  EXPECT_TRUE(TBaseRenderUnit::TreeFlagsKept());
  orphan->Free();

  TBaseRenderUnit* first = Ship("first", 0);
  TBaseRenderUnit* second = Ship("second", 0);
  TBaseRenderUnit* shared = Ship("shared", 0, first);
  second->AddChild(shared);
  EXPECT_FALSE(TBaseRenderUnit::TreeFlagsKept());
  shared->_Set(BRU_PHYSICAL);  // reaches one of the two lists only
  for (uint64_t flags : {uint64_t{BRU_PHYSICAL}, kShipLikeFlags})
    EXPECT_EQ(gEngine->GetBRUListWithFlag(flags), Walked(flags));
  EXPECT_EQ(Walked(BRU_PHYSICAL), (std::vector<TBaseRenderUnit*>{shared, shared}));
  second->ReplaceChildWithNull(shared);
}

TEST_F(ShipsRegistry, AWalkIsKeptWhileNoUnitItWouldSeeChanged) {
  TBaseRenderUnit* ship = Ship("ship");
  TBaseRenderUnit* spark = Ship("spark", BRU_LASER);
  const uint64_t clock = TBaseRenderUnit::TreeClock();
  spark->_Set(BRU_UNDEFINED);
  gEngine->SortChildren();  // every order 1: the order stays
  EXPECT_TRUE(TBaseRenderUnit::TreeUnchangedSince(BRU_PHYSICAL, clock));
  ship->_Set(BRU_UNDEFINED);
  EXPECT_FALSE(TBaseRenderUnit::TreeUnchangedSince(BRU_PHYSICAL, clock));
}

// The root is sorted every frame; a sort that reorders it walks every kept
// list whose units lie in it again, and one that leaves it keeps them.
TEST_F(ShipsRegistry, ASortThatReordersTheRootWalksItsKeptListsAgain) {
  TBaseRenderUnit* ship = Ship("ship");
  TBaseRenderUnit* spark = Ship("spark", BRU_BLEND);
  TBaseRenderUnit* mine = Ship("mine");
  TBaseRenderUnit* gun = Ship("gun", BRU_TURRET);
  TBaseRenderUnit* group = Ship("group", 0);
  Ship("nested", BRU_PHYSICAL, Ship("mount", 0, group));
  TBaseRenderUnit* last = Ship("last");
  struct Case {
    const char* sort;
    TBaseRenderUnit* unit;
    float order;
    bool physicalWalked, shipLikeWalked;
  } const cases[] = {
      // From ship, spark, mine, gun, group, last: the one unit's order takes
      // it to the front (below 1) or the end (above 1).
      {"a spark moved before a ship", spark, 0.5f, true, true},
      {"a ship moved before the others", last, 0.5f, true, true},
      {"a group holding a ship deep down moved first", group, 0.25f, true, true},
      {"a mine moved after a turret", mine, 1.5f, true, true},
  };
  // Walked, then kept: the lists are known before the first sort.
  for (int i = 0; i < 2; ++i)
    for (uint64_t flags : {uint64_t{BRU_PHYSICAL}, kShipLikeFlags}) registry_->GetShips(flags);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sort);
    for (TBaseRenderUnit* unit : {ship, spark, mine, gun, group, last}) unit->SetSortOrder(1.0f);
    for (uint64_t flags : {uint64_t{BRU_PHYSICAL}, kShipLikeFlags}) registry_->GetShips(flags);  // kept
    c.unit->SetSortOrder(c.order);
    const uint64_t walks = registry_->TreeWalks() + registry_->DerivedWalks();
    gEngine->SortChildren();
    EXPECT_EQ(registry_->GetShips(BRU_PHYSICAL), Walked(BRU_PHYSICAL));
    const uint64_t physicalWalks = registry_->TreeWalks() + registry_->DerivedWalks() - walks;
    EXPECT_EQ(registry_->GetShips(kShipLikeFlags), Walked(kShipLikeFlags));
    EXPECT_EQ(physicalWalks, c.physicalWalked ? 1u : 0u);
    EXPECT_EQ(registry_->TreeWalks() + registry_->DerivedWalks() - walks - physicalWalks, c.shipLikeWalked ? 1u : 0u);
  }
  EXPECT_TRUE(capture_.Messages().empty()) << capture_.LastMessage();
}

TEST_F(ShipsRegistry, WithoutARegistryTheRootAnswersNothingAndSaysSo) {
  gRenderUnitMakers.gameInterface = nullptr;
  TEngineClass* bare = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  TBaseRenderUnit* unit = Ship("x");
  EXPECT_EQ(bare->CreateShipBRU("fighter", "f1"), nullptr);
  EXPECT_FALSE(bare->FindShipBRU(unit));
  EXPECT_EQ(unit, nullptr);
  EXPECT_FALSE(bare->FindShipBRUByName("x", unit));
  EXPECT_NE(capture_.ReadLog("log.txt").find("TEngineClass.FindShipBRU: the ships registry is not available yet"),
            std::string::npos);
  bare->Free();
}

}  // namespace

namespace {

// Ships built from the test's fighter entry through the root.
class CreatedShips : public ::testing::Test {
 protected:
  CreatedShips() : world_(vesk_test::SourceDir(), errors_.LogsFolder()) {
    platform::SetHeadless(true);
    CM_InstallShipsRegistry();
    world_.AddShipMesh("fighter");
  }
  static std::vector<TBaseRenderUnit*> Created() {
    std::vector<TBaseRenderUnit*> ships;
    gCollisionLinks.createdShips(ships);
    return ships;
  }

  vesk_test::ErrorCapture errors_;
  ship_test::ShipWorld world_;
};

TEST_F(CreatedShips, TheRootBuildsShipsAsItsChildrenAndTheDetectorSeesThemUntilTheyEnd) {
  TBaseRenderUnit* first = gEngine->CreateShipBRU("fighter", "alpha");
  TBaseRenderUnit* second = gEngine->CreateShipBRU("fighter", "bravo");
  ASSERT_NE(dynamic_cast<ShipClass*>(first), nullptr);
  EXPECT_EQ(first->Name(), "alpha");
  EXPECT_EQ(first->Parent(), gEngine);
  EXPECT_TRUE(gEngine->ContainsUnit(first));
  EXPECT_FALSE(first->ROList()->empty());  // built from the entry
  EXPECT_EQ(Created(), (std::vector<TBaseRenderUnit*>{first, second}));
  TBaseRenderUnit* found = first;
  EXPECT_TRUE(gEngine->FindShipBRU(found));
  first->MarkDiscarded();
  gEngine->CleanChildLists();
  gDestroyManager->Process();
  EXPECT_EQ(Created(), std::vector<TBaseRenderUnit*>{second});
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

TEST_F(CreatedShips, TheRegistryLendsItsListUnderAStampThatChangesWithItAloneUntilALinkReplacesIt) {
  std::vector<uint64_t> stamps;
  std::vector<TBaseRenderUnit*> room{nullptr};
  auto read = [&] {
    const CreatedShipsLink::List list = gCollisionLinks.createdShips.Read(room);
    stamps.push_back(list.stamp);
    return list.ships ? *list.ships : std::vector<TBaseRenderUnit*>{nullptr, nullptr};
  };
  EXPECT_TRUE(read().empty());
  TBaseRenderUnit* first = gEngine->CreateShipBRU("fighter", "alpha");
  EXPECT_EQ(read(), std::vector<TBaseRenderUnit*>{first});
  TBaseRenderUnit* second = gEngine->CreateShipBRU("fighter", "bravo");
  EXPECT_EQ(read(), (std::vector<TBaseRenderUnit*>{first, second}));
  EXPECT_EQ(read(), Created());  // nothing changed: the same stamp
  first->MarkDiscarded();
  gEngine->CleanChildLists();
  gDestroyManager->Process();
  EXPECT_EQ(read(), std::vector<TBaseRenderUnit*>{second});
  ASSERT_EQ(stamps.size(), 5u);
  EXPECT_EQ(stamps[3], stamps[2]);
  // Every other read saw a stamp of its own, and another registry has one of its own too.
  auto* other = new ShipsOpsClass(nullptr);
  stamps.push_back(other->CreatedShipsStamp());
  other->Free();
  stamps.erase(stamps.begin() + 3);
  EXPECT_EQ(std::set<uint64_t>(stamps.begin(), stamps.end()).size(), stamps.size());
  EXPECT_EQ(std::count(stamps.begin(), stamps.end(), 0u), 0);
  // A caller that installs its own list replaces the lent one, stamp and all.
  gCollisionLinks.createdShips = [first](std::vector<TBaseRenderUnit*>& out) { out.push_back(first); };
  EXPECT_EQ(read(), std::vector<TBaseRenderUnit*>{first});
  EXPECT_EQ(stamps.back(), 0u);
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

}  // namespace
