#include "render/RE_BaseRenderUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/Conversions.h"
#include "models/CM_Parser.h"
#include "render/RE_BaseRenderUnit_Bounds.h"
#include "render/RE_CameraHold.h"
#include "render/RE_Counters.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// A camera at a fixed eye with fixed matrices.
class FakeCamera : public TEngineObject, public ICameraPosition, public ICameraMatrices {
 public:
  D3DXVECTOR3 eye{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 up{0.0f, 0.0f, 1.0f};
  float fov = 60.0f;
  D3DXMATRIX view = IdentityMatrix;
  D3DXMATRIX projection = IdentityMatrix;
  D3DXMATRIX orientation = IdentityMatrix;

  void GetPosition(D3DVECTOR& out) override { out = eye; }
  void GetDirection(D3DVECTOR& out) override { out = D3DXVECTOR3(1.0f, 0.0f, 0.0f); }
  void GetUpVector(D3DVECTOR& out) override { out = up; }
  void GetTarget(D3DVECTOR& out) override { out = eye; }
  void GetVelocity(D3DVECTOR& out) override { out = D3DXVECTOR3(); }
  void SetPosition(const D3DVECTOR& v) override { eye = v; }
  void SetDirection(const D3DVECTOR&) override {}
  void SetTarget(const D3DVECTOR&) override {}
  void SetUpVector(const D3DVECTOR& v) override { up = v; }
  float GetLookAtDistance() override { return 0.0f; }
  float GetFOV() override { return fov; }
  void GetViewMatrix(D3DMATRIX& out) override { out = view; }
  void GetProjectionMatrix(D3DMATRIX& out) override { out = projection; }
  void GetOrientationMatrix(D3DMATRIX& out) override { out = orientation; }
  void GetInverseViewMatrix(D3DMATRIX& out) override { out = view; }
};

// Records the render list and answers for one viewport.
class RootLink : public IRenderRootLink {
 public:
  bool environment = true;
  std::vector<std::pair<std::string, int16_t>> list;
  FakeCamera* camera = nullptr;
  IEngineObject* anyCamera = nullptr;  // answered while camera is nil
  D3DVIEWPORT9 viewport{0, 0, 800, 600, 0.0f, 1.0f};
  std::vector<std::string> lightCalls;

  bool HasEnvironment() override { return environment; }
  void QueueRenderEntry(TBaseRenderUnit* unit, int16_t kind) override { list.emplace_back(unit->GetName(), kind); }
  std::map<int32_t, IEngineObject*> viewportCameras;  // answered first
  IEngineObject* GetViewportCamera(int32_t index) override {
    if (auto found = viewportCameras.find(index); found != viewportCameras.end()) return found->second;
    return camera ? camera : anyCamera;
  }
  const D3DVIEWPORT9* GetViewportRect(int32_t) override { return &viewport; }
  void AddUnitLights(TBaseRenderUnit* unit, uint64_t mask) override {
    lightCalls.push_back(unit->GetName() + ":" + std::to_string(mask));
  }
  void RemoveLights(uint16_t mask) override { lightCalls.push_back("remove:" + std::to_string(mask)); }
  bool GetSunAmbient(D3DCOLOR&) override { return false; }
};

// A spinning component that turns the world matrix by a fixed Z rotation.
class FakeRotator : public TEngineObject, public IRotator {
 public:
  float angle = 0.0f;
  float ticked = 0.0f;
  ICreateCopy* CreateCopy(TBaseRenderUnit*) override {
    auto* copy = new FakeRotator();
    copy->angle = angle;
    return copy;
  }
  void Tick(float dt) override { ticked += dt; }
  void SetAxes(uint16_t) override {}
  void Apply(D3DMATRIX& m) override {
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXMATRIX copy = m;
    MatrixMultiply(rotation, copy, m);
  }
  void SetSpeedX(float) override {}
  void SetAngleX(float) override {}
  void SetSpeedY(float) override {}
  void SetAngleY(float) override {}
  void SetSpeedZ(float) override {}
  void SetAngleZ(float) override {}
  void SetSpeedAxis(float) override {}
  void SetAngleAxis(float) override {}
  void SetAxis(const D3DVECTOR&) override {}
};

class RenderUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    RE_CreateCounters();
    SetRenderRootLink(&link);
    root = TBaseRenderUnit::Create(nullptr);
    root->SetName("root");
    root->_Set(BRU_ROOT);
  }
  void TearDown() override {
    gRenderUnitMakers = RenderUnitMakers();
    root->DiscardBRU();
    root->Release();
    gDestroyManager->Process();
    SetRenderRootLink(nullptr);
    for (TEngineObject* object : others) object->Free();
    EXPECT_EQ(TBaseRenderUnit::LiveUnitCount(), liveBefore);
  }
  // A named child added to the parent's list.
  TBaseRenderUnit* child(TBaseRenderUnit* parent, const std::string& name, uint64_t flags = 0) {
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(parent);
    unit->SetName(name);
    unit->_Set(flags);
    parent->AddChild(unit);
    return unit;
  }
  void endOfFrame() {
    root->CleanAndRemoveZeroElementsFromChildsBRUList();
    root->PackChildLists();
    gDestroyManager->Process();
  }

  vesk_test::ErrorCapture errors;
  int64_t liveBefore = TBaseRenderUnit::LiveUnitCount();
  RootLink link;
  TBaseRenderUnit* root = nullptr;
  std::vector<TEngineObject*> others;
};

D3DXMATRIX translation(float x, float y, float z) {
  D3DXMATRIX m = IdentityMatrix;
  MatrixSetTranslation(m, D3DXVECTOR3(x, y, z));
  return m;
}

void expectNear(const D3DVECTOR& actual, const D3DVECTOR& expected) {
  EXPECT_NEAR(actual.x, expected.x, 1e-4f);
  EXPECT_NEAR(actual.y, expected.y, 1e-4f);
  EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

}  // namespace

// --- tree

TEST_F(RenderUnit, SetupLeavesOnlyVisibleAndInheritsTheViewportIndex) {
  root->SetViewportIndex(3);
  TBaseRenderUnit* unit = child(root, "a");
  EXPECT_EQ(unit->Flags(), BRU_VISIBLE);
  EXPECT_EQ(unit->Flags2(), 0u);
  EXPECT_EQ(unit->GetViewportIndex(), 3);
  EXPECT_EQ(unit->GetLightMask(), 4);
  EXPECT_EQ(unit->Parent(), root);
  EXPECT_EQ(unit->GetRadius(), 0.0);
}

TEST_F(RenderUnit, AttachAndDetachCountAndRefuseRepeats) {
  TBaseRenderUnit* unit = TBaseRenderUnit::Create(nullptr);
  unit->SetName("gun");
  root->Attach(unit);
  EXPECT_EQ(unit->Parent(), root);
  EXPECT_EQ(root->ChildCount(), 1);
  EXPECT_THROW(root->Attach(unit), vesk_test::ReportedFatal);
  EXPECT_NE(errors.LastMessage().find("already Attached"), std::string::npos);
  unit->Detach();
  EXPECT_EQ(unit->Parent(), nullptr);
  EXPECT_THROW(unit->Detach(), vesk_test::ReportedFatal);
  EXPECT_NE(errors.LastMessage().find("].Detach: already Detached"), std::string::npos);
  endOfFrame();  // the placeholder goes; the detached unit is ours to free
  EXPECT_EQ(root->ChildCount(), 0);
  unit->Free();
}

TEST_F(RenderUnit, RemovedChildLeavesAPlaceholderUntilTheFrameCleanUp) {
  TBaseRenderUnit* a = child(root, "a");
  TBaseRenderUnit* b = child(root, "b");
  root->RemoveChild(a);
  ASSERT_EQ(root->ChildCount(), 2);
  TBaseRenderUnit* placeholder = nullptr;
  root->GetChild(0, placeholder);
  EXPECT_EQ(placeholder->GetName(), "null");
  EXPECT_TRUE(placeholder->_Is(BRU_DISCARDED));
  EXPECT_FALSE(a->_Is(BRU_DISCARDED | BRU_UNDEFINED));
  const uint32_t placeholderHandle = placeholder->Handle();
  endOfFrame();
  EXPECT_EQ(TEngineObject::FromHandle(placeholderHandle), nullptr);
  ASSERT_EQ(root->ChildCount(), 1);
  TBaseRenderUnit* first = nullptr;
  root->GetChild(0, first);
  EXPECT_EQ(first, b);
  EXPECT_THROW(root->RemoveChild(a), vesk_test::ReportedFatal);
  EXPECT_NE(errors.LastMessage().find("ChildsBRU.IndexOf(tbru) = -1"), std::string::npos);
  a->Free();
}

TEST_F(RenderUnit, TheCleanUpInOneWalkLeavesTheTreeTheCleanThenThePackLeave) {
  // The same tree twice, discarded units at every depth, first and last in their lists.
  const auto build = [this](const std::string& prefix) {
    TBaseRenderUnit* group = child(root, prefix + "group");
    for (const char* name : {"a", "b", "c"}) {
      TBaseRenderUnit* ship = child(group, prefix + name);
      child(ship, prefix + name + "_lamp");
      child(ship, prefix + name + "_jet")->MarkDiscarded();
      if (name[0] == 'a') ship->MarkDiscarded();
    }
    child(group, prefix + "spark")->MarkDiscarded();
    child(root, prefix + "gone")->MarkDiscarded();
    return group;
  };
  const auto names = [](TBaseRenderUnit* top) {
    std::vector<std::string> seen;
    top->ForEachInTree(
        [&](TBaseRenderUnit* unit, void*) {
          seen.push_back(unit->GetName().substr(4));
          return true;
        },
        nullptr);
    return seen;
  };
  TBaseRenderUnit* twoWalks = build("two_");
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  root->PackChildLists();
  const std::vector<std::string> expected = names(twoWalks);
  EXPECT_EQ(expected, (std::vector<std::string>{"group", "b", "b_lamp", "c", "c_lamp"}));
  TBaseRenderUnit* oneWalk = build("one_");
  root->CleanAndPackChildLists();
  EXPECT_EQ(names(oneWalk), expected);
  EXPECT_EQ(root->ChildCount(), 2);
  gDestroyManager->Process();
}

// A unit that logs its discards; a pooled one goes back to the test's pool,
// as an effect goes back to its pool, to be set up and added again.
class LoggedUnit : public TBaseRenderUnit {
 public:
  std::vector<std::string>* log = nullptr;
  std::vector<LoggedUnit*>* pool = nullptr;
  bool DiscardBRU() override {
    log->push_back(Name());
    const bool pooled = Name().starts_with("pooled");
    TBaseRenderUnit::DiscardBRU();
    if (pooled) pool->push_back(this);
    return !pooled;
  }
};

TEST_F(RenderUnit, TheCleanUpOfMarkedListsDiscardsWhatTheWholeWalkDiscards) {
  // Two like trees go through the same changes: one cleaned by the frame's
  // clean-up, which walks the marked lists only, the other by the clean and
  // the pack over every list. After each change both hold the same units
  // and discarded the same ones in the same order.
  struct Tree {
    TBaseRenderUnit* top = nullptr;
    std::vector<std::string> discarded;
    std::vector<LoggedUnit*> pool;
    std::map<std::string, TBaseRenderUnit*> units;
  } trees[2];
  const auto add = [](Tree& tree, const std::string& parent, const std::string& name) {
    LoggedUnit* unit = nullptr;
    if (name.starts_with("pooled") && !tree.pool.empty()) {
      unit = tree.pool.back();
      tree.pool.pop_back();
      unit->Setup(tree.units[parent]);
    } else {
      unit = new LoggedUnit();
      unit->log = &tree.discarded;
      unit->pool = &tree.pool;
      unit->Init(tree.units[parent]);
    }
    unit->SetName(name);
    tree.units[parent]->AddChild(unit);
    tree.units[name] = unit;
    return unit;
  };
  for (Tree& tree : trees) {
    tree.top = TBaseRenderUnit::Create(nullptr);
    tree.units["top"] = tree.top;
    for (const std::string ship : {"s1", "s2", "s3"}) {
      add(tree, "top", ship);
      for (const char* part : {"_wing", "_jet", "_lamp"}) add(tree, ship, ship + part);
      add(tree, ship + "_wing", ship + "_wing_light");
    }
  }
  // Restores the passing over the last change ends.
  struct KeepAgain {
    ~KeepAgain() { TBaseRenderUnit::KeepTreeFlagsAgain(); }
  } keepAgain;
  struct Change {
    const char* what;
    std::function<void(Tree&)> apply;
  } const changes[] = {
      {"nothing", [](Tree&) {}},
      {"a leaf deep down marked", [](Tree& t) { t.units["s2_wing_light"]->MarkDiscarded(); }},
      {"a ship and a part of another marked",
       [](Tree& t) {
         t.units["s3_jet"]->MarkDiscarded();
         t.units["s1"]->MarkDiscarded();
       }},
      {"units added, one marked before it joins",
       [&](Tree& t) {
         add(t, "s2", "spark");
         add(t, "s2_jet", "ember");
         TBaseRenderUnit* gone = add(t, "s3", "born_gone");
         t.units["s3"]->RemoveChild(gone);
         gone->MarkDiscarded();
         t.units["s3"]->AddChild(gone);
       }},
      {"a child moved to another list by hand and marked",
       [](Tree& t) {
         t.units["s3"]->RemoveChild(t.units["s3_lamp"]);
         t.units["s2"]->AddChild(t.units["s3_lamp"]);
         t.units["s3_lamp"]->MarkDiscarded();
       }},
      {"a subtree moved to another parent, marked units on both sides",
       [&](Tree& t) {
         t.units["s2_wing"]->SetPendingParent(t.units["s3"]);
         t.units["ember"]->MarkDiscarded();
         t.units["s2_wing"]->ApplyPendingParents();
         add(t, "s2_wing", "late")->MarkDiscarded();
       }},
      {"a detached subtree marked below, then added",
       [&](Tree& t) {
         t.units["s2"]->RemoveChild(t.units["spark"]);
         add(t, "spark", "spark_tail")->MarkDiscarded();
         t.units["s3"]->AddChild(t.units["spark"]);
       }},
      {"pooled units discarded",
       [&](Tree& t) {
         add(t, "s3_wing", "pooled_a");
         add(t, "pooled_a", "pooled_b")->MarkDiscarded();
         t.units["pooled_a"]->MarkDiscarded();
       }},
      {"pooled units taken again elsewhere and marked",
       [&](Tree& t) {
         add(t, "s2", "pooled_c")->MarkDiscarded();
         add(t, "s3_wing_light", "pooled_d");
         t.units["s3_wing_light"]->MarkDiscarded();
       }},
      {"flags changed, none discarding", [](Tree& t) { t.units["s3_wing"]->_Set(BRU_PHYSICAL | BRU_LAMP); }},
      {"a unit listed by a second unit and taken out of it, so a mark below it finds no way up",
       [&](Tree& t) {
         t.units["s2"]->AddChild(t.units["s3_wing"]);
         t.units["s2"]->RemoveChild(t.units["s3_wing"]);
         add(t, "s3_wing", "stranded")->MarkDiscarded();
       }},
  };
  const auto names = [](TBaseRenderUnit* top) {
    std::vector<std::string> seen;
    top->ForEachInTree(
        [&](TBaseRenderUnit* unit, void*) {
          seen.push_back(unit->GetName());
          return true;
        },
        nullptr);
    return seen;
  };
  size_t discards = 0;
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    // Until a unit is listed twice, the clean-up goes by the marks.
    EXPECT_TRUE(TBaseRenderUnit::TreeFlagsKept());
    for (Tree& tree : trees) {
      tree.discarded.clear();
      change.apply(tree);
    }
    trees[0].top->CleanAndPackChildLists();
    trees[1].top->CleanAndRemoveZeroElementsFromChildsBRUList();
    trees[1].top->PackChildLists();
    EXPECT_EQ(trees[0].discarded, trees[1].discarded);
    EXPECT_EQ(names(trees[0].top), names(trees[1].top));
    discards += trees[1].discarded.size();
  }
  EXPECT_FALSE(TBaseRenderUnit::TreeFlagsKept());
  EXPECT_EQ(discards, 18u);
  for (Tree& tree : trees) {
    for (LoggedUnit* pooled : tree.pool) pooled->Free();
    tree.top->DiscardBRU();
    tree.top->Release();
  }
  gDestroyManager->Process();
}

TEST_F(RenderUnit, AUnitCountsOnceLiveHoweverOftenItsPoolSetsItUp) {
  const int64_t live = TBaseRenderUnit::LiveUnitCount();
  TBaseRenderUnit* unit = TBaseRenderUnit::Create(root);
  EXPECT_EQ(TBaseRenderUnit::LiveUnitCount(), live + 1);
  for (int reuse = 0; reuse < 3; ++reuse) {
    unit->DiscardBRU();
    unit->Setup(root);
  }
  EXPECT_EQ(TBaseRenderUnit::LiveUnitCount(), live + 1);
  unit->Free();
  EXPECT_EQ(TBaseRenderUnit::LiveUnitCount(), live);
  gDestroyManager->Process();
}

TEST_F(RenderUnit, DiscardedSubtreeIsReleasedByTheCleanUpAfterDrawing) {
  TBaseRenderUnit* ship = child(root, "ship");
  TBaseRenderUnit* wing = child(ship, "wing");
  child(wing, "lamp");
  TBaseRenderUnit* keep = child(root, "keep");
  const uint32_t shipHandle = ship->Handle();
  const int64_t live = TBaseRenderUnit::LiveUnitCount();
  wing->MarkDiscarded();
  ship->MarkDiscarded();
  EXPECT_EQ(root->ChildCount(), 2);  // nothing happens at once
  root->CleanAndRemoveZeroElementsFromChildsBRUList();
  EXPECT_EQ(ship->GetName(), "_deleted_ship");
  EXPECT_EQ(ship->Flags(), BRU_UNDEFINED);
  EXPECT_EQ(ship->Flags2(), 0x1u);
  EXPECT_EQ(ship->Parent(), nullptr);
  root->PackChildLists();
  gDestroyManager->Process();
  EXPECT_EQ(TEngineObject::FromHandle(shipHandle), nullptr);
  EXPECT_EQ(TBaseRenderUnit::LiveUnitCount(), live - 3);
  EXPECT_EQ(root->ChildCount(), 1);
  EXPECT_EQ(root->FindByName("keep"), keep);
}

TEST_F(RenderUnit, SecondDiscardOnlyRenamesAgain) {
  TBaseRenderUnit* unit = child(root, "u");
  child(unit, "inner");
  unit->SetStrID("id");
  unit->DiscardBRU();
  EXPECT_EQ(unit->ChildCount(), 0);
  unit->DiscardBRU();
  EXPECT_EQ(unit->GetName(), "_deleted__deleted_u");
  EXPECT_EQ(unit->GetStrID(), "_deleted__deleted_id");
  EXPECT_EQ(unit->Flags(), BRU_UNDEFINED);
}

// Every rename, including a pooled unit's discard, set-up and copy, which
// keep one of the unit's texts: the index answers for each text exactly the
// living units whose name or strID is it in any case, each once; a
// discarded unit, which no search answers, under the texts it had before.
TEST_F(RenderUnit, TheNameIndexHoldsEachUnitOnceUnderEveryTextItAnswersTo) {
  TBaseRenderUnit* a = child(root, "a");
  TBaseRenderUnit* b = child(root, "b");
  std::vector<TBaseRenderUnit*> units{a, b};
  const struct Step {
    TBaseRenderUnit* unit;
    const char* name;
    const char* strID;
  } steps[] = {
      {a, "Alpha", ""},      {a, "Alpha", "alpha"},                       // the strID the name in another case
      {a, "Alpha", "Ship1"}, {a, "ship1", "Ship1"},                       // the name takes the strID's text
      {a, "ALPHA", "ship1"}, {b, "alpha", "Bravo"},                       // two units under one text
      {b, "Bravo", "alpha"}, {a, "", "Ship1"},                            // a pooled unit's set-up: no name
      {a, "", ""},           {b, "bravo", "BRAVO"}, {a, "Мина", "мина"},  // letters beyond ASCII: two texts
  };
  std::vector<std::string> texts{"a", "b"};
  for (const Step& step : steps) {
    texts.push_back(step.name);
    texts.push_back(step.strID);
  }
  std::map<TBaseRenderUnit*, std::pair<std::string, std::string>> discarded;  // the texts before
  auto answersTo = [&](TBaseRenderUnit* unit, const std::string& text) {
    auto held = discarded.find(unit);
    const std::string& name = held == discarded.end() ? unit->GetName() : held->second.first;
    const std::string& strID = held == discarded.end() ? unit->GetStrID() : held->second.second;
    return SameTextIgnoreCase(name, text) || SameTextIgnoreCase(strID, text);
  };
  auto check = [&](const std::string& when) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(when + ", text \"" + text + "\"");
      const std::vector<TBaseRenderUnit*>* named = TBaseRenderUnit::UnitsNamed(text);
      if (text.empty()) {
        EXPECT_EQ(named, nullptr);
        continue;
      }
      ASSERT_NE(named, nullptr);
      std::vector<TBaseRenderUnit*> expected;
      for (TBaseRenderUnit* unit : units)
        if (answersTo(unit, text)) expected.push_back(unit);
      // Units of other tests in the same process may answer to these texts too.
      std::vector<TBaseRenderUnit*> held;
      for (TBaseRenderUnit* unit : *named)
        if (std::find(units.begin(), units.end(), unit) != units.end()) held.push_back(unit);
      std::sort(held.begin(), held.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(held, expected);
    }
  };
  for (const Step& step : steps) {
    step.unit->SetName(step.name);
    step.unit->SetStrID(step.strID);
    check(std::string("after ") + step.name + "/" + step.strID);
  }
  // A pooled unit's round: discarded, set up again, copied into.
  discarded[b] = {b->GetName(), b->GetStrID()};
  b->DiscardBRU();
  texts.push_back(b->GetName());
  check("discarded");
  b->Setup(root);
  discarded.clear();
  check("set up again");
  TBaseRenderUnit* copy = b->CreateCopy(b->ClassType(), root);
  root->AddChild(copy);
  units.push_back(copy);
  texts.push_back(copy->GetName());
  check("copied");
}

TEST_F(RenderUnit, PendingParentsMoveUnitsAfterTheWalk) {
  TBaseRenderUnit* from = child(root, "from");
  TBaseRenderUnit* to = child(root, "to");
  TBaseRenderUnit* rocket = child(from, "rocket");
  rocket->SetPendingParent(to);
  TBaseRenderUnit* orphan = TBaseRenderUnit::Create(nullptr);
  orphan->SetPendingParent(to);
  root->ApplyPendingParents();
  orphan->ApplyPendingParents();
  EXPECT_EQ(rocket->Parent(), to);
  EXPECT_EQ(rocket->GetPendingParent(), nullptr);
  EXPECT_EQ(from->ChildCount(), 1);  // the placeholder until the pack
  EXPECT_EQ(from->FindByName("rocket"), nullptr);
  EXPECT_EQ(to->FindByName("rocket"), rocket);
  EXPECT_EQ(orphan->Parent(), nullptr);  // a unit without a parent stays where it is
  EXPECT_EQ(to->ChildCount(), 1);
  endOfFrame();
  EXPECT_EQ(from->ChildCount(), 0);
  orphan->Free();
}

TEST_F(RenderUnit, DiscardedUnitsKeepTheirPendingMoves) {
  TBaseRenderUnit* from = child(root, "from");
  TBaseRenderUnit* to = child(root, "to");
  TBaseRenderUnit* rocket = child(from, "rocket");
  rocket->SetPendingParent(to);
  from->MarkDiscarded();
  root->ApplyPendingParents();
  EXPECT_EQ(rocket->Parent(), from);
}

TEST_F(RenderUnit, SortingKeepsEqualOrdersInPlaceAndStampsTheWalksOfAReorderedList) {
  TBaseRenderUnit* a = child(root, "a", BRU_PHYSICAL);
  TBaseRenderUnit* b = child(root, "b", BRU_LASER);
  TBaseRenderUnit* c = child(root, "c", BRU_TURRET);
  child(root, "gone")->MarkDiscarded();
  TBaseRenderUnit* d = child(root, "d", BRU_LAMP);
  child(d, "below", BRU_CANNON);
  b->SetSortOrder(2.0f);
  c->SetSortOrder(1.5f);
  root->CleanAndRemoveZeroElementsFromChildsBRUList();  // an empty slot before d
  const uint64_t clock = TBaseRenderUnit::TreeClock();
  const uint64_t listed[] = {BRU_PHYSICAL, BRU_LASER, BRU_TURRET, BRU_LAMP, BRU_CANNON};
  for (uint64_t mask : listed) EXPECT_TRUE(TBaseRenderUnit::TreeUnchangedSince(mask, clock));
  root->SortChildren();
  EXPECT_EQ(*root->ChildsBRU(), (std::vector<TBaseRenderUnit*>{a, d, c, b, nullptr}));
  for (uint64_t mask : listed) EXPECT_FALSE(TBaseRenderUnit::TreeUnchangedSince(mask, clock)) << mask;
  EXPECT_TRUE(TBaseRenderUnit::TreeUnchangedSince(BRU_BILLBOARD, clock));  // no unit of the list carries it
  // A sorted list stays as it is and stamps nothing.
  const uint64_t sorted = TBaseRenderUnit::TreeClock();
  root->SortChildren();
  EXPECT_EQ(TBaseRenderUnit::TreeClock(), sorted);
  EXPECT_EQ(*root->ChildsBRU(), (std::vector<TBaseRenderUnit*>{a, d, c, b, nullptr}));
  root->PackChildLists();
}

TEST_F(RenderUnit, EveryWalkASortChangesIsStamped) {
  // Children of few orders and flags, some with a flagged unit below: after
  // each sort the list is ordered with equal orders in their former places,
  // and the walk of every mask either stayed or had its mask stamped.
  const uint64_t bits[] = {BRU_PHYSICAL, BRU_LASER, BRU_TURRET, BRU_LAMP, BRU_CANNON};
  // Every flag alone, and masks whose walk enters units carrying different bits of them.
  const uint64_t masks[] = {BRU_PHYSICAL,
                            BRU_LASER,
                            BRU_TURRET,
                            BRU_LAMP,
                            BRU_CANNON,
                            BRU_PHYSICAL | BRU_TURRET,
                            BRU_LASER | BRU_LAMP | BRU_CANNON,
                            BRU_TURRET | BRU_CANNON};
  const float orders[] = {0.5f, 1.0f, 1.0f, 1.0f, 2.0f};
  uint32_t seed = 12345;
  const auto next = [&seed](uint32_t range) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % range;
  };
  const auto walk = [this](uint64_t mask) {
    std::vector<TBaseRenderUnit*> seen;
    root->ForEachInTree(
        [&](TBaseRenderUnit* unit, void*) {
          if (unit->_Is(mask)) seen.push_back(unit);
          return true;
        },
        nullptr);
    return seen;
  };
  for (int round = 0; round < 60; ++round) {
    for (int i = 0; i < 12; ++i) {
      TBaseRenderUnit* unit = child(root, "u" + std::to_string(i), bits[next(5)]);
      if (next(3) == 0) child(unit, "below", bits[next(5)]);
    }
    for (int i = 0; i < 12; ++i) (*root->ChildsBRU())[i]->SetSortOrder(orders[next(5)]);
    std::vector<TBaseRenderUnit*> expected = *root->ChildsBRU();
    std::stable_sort(expected.begin(), expected.end(),
                     [](TBaseRenderUnit* x, TBaseRenderUnit* y) { return x->GetSortOrder() < y->GetSortOrder(); });
    std::vector<std::vector<TBaseRenderUnit*>> before;
    for (uint64_t mask : masks) before.push_back(walk(mask));
    const uint64_t clock = TBaseRenderUnit::TreeClock();
    for (uint64_t mask : masks) TBaseRenderUnit::TreeUnchangedSince(mask, clock);  // as kept walks ask
    root->SortChildren();
    ASSERT_EQ(*root->ChildsBRU(), expected) << "round " << round;
    for (size_t i = 0; i < std::size(masks); ++i) {
      if (walk(masks[i]) == before[i]) continue;
      EXPECT_FALSE(TBaseRenderUnit::TreeUnchangedSince(masks[i], clock)) << "round " << round << ", mask " << i;
    }
    for (TBaseRenderUnit* unit : *root->ChildsBRU()) unit->MarkDiscarded();
    endOfFrame();
  }
}

// --- searches

TEST_F(RenderUnit, SearchesIgnoreCaseAndSkipUndefinedSubtrees) {
  TBaseRenderUnit* fleet = child(root, "fleet");
  TBaseRenderUnit* ship = child(fleet, "Ship", BRU_PHYSICAL);
  ship->SetStrID("Hero");
  TBaseRenderUnit* dead = child(root, "dead");
  TBaseRenderUnit* hidden = child(dead, "hiddenShip", BRU_PHYSICAL);
  EXPECT_EQ(root->FindByName("SHIP"), ship);
  EXPECT_EQ(root->FindByStrID("hero"), ship);
  EXPECT_EQ(root->FindByName("hiddenship"), hidden);
  EXPECT_EQ(root->GetBRUListWithFlag(BRU_PHYSICAL).size(), 2u);
  EXPECT_EQ(hidden->FindAncestorWithFlags(BRU_ROOT), root);
  dead->_Set(BRU_UNDEFINED);
  EXPECT_EQ(root->FindByName("hiddenship"), nullptr);
  EXPECT_EQ(hidden->FindAncestorWithFlags(BRU_ROOT), nullptr);
  EXPECT_TRUE(root->ContainsUnit(ship));
  EXPECT_FALSE(fleet->ContainsUnit(hidden));
  dead->_Clear(BRU_UNDEFINED);
}

TEST_F(RenderUnit, GetRootFindsTheNearestRootAndFollowsTheParentsCache) {
  EXPECT_EQ(root->GetRoot(), root);
  TBaseRenderUnit* scene = child(root, "scene", BRU_ROOT);
  TBaseRenderUnit* unit = child(scene, "unit");
  TBaseRenderUnit* other = child(scene, "other");
  EXPECT_EQ(unit->GetRoot(), scene);
  EXPECT_EQ(scene->GetRoot(), root);  // the scene's own cache now holds the render root
  EXPECT_EQ(other->GetRoot(), root);
  EXPECT_EQ(unit->GetRoot(), root);  // the parent's cache replaces the unit's own
  TBaseRenderUnit* loose = TBaseRenderUnit::Create(nullptr);
  EXPECT_EQ(loose->GetRoot(), loose);
  loose->Free();
}

// --- copies

TEST_F(RenderUnit, CopySharesListsAndSkipsUncopyableChildren) {
  auto* tree = new CMTreeClass();
  tree->Hold();
  TBaseRenderUnit* ship = child(root, "ship", BRU_OPAQUE);
  ship->SetCMTree(tree);
  ship->AddRO(nullptr);
  ship->AddBoundingSphere(D3DXVECTOR3(1.0f, 0.0f, 0.0f), 2.0f, 0.0f);
  ship->SetMatrix(translation(5.0f, 0.0f, 0.0f));
  child(ship, "wing");
  child(ship, "helpers", BRU_DONTCREATECOPY);
  auto* rotator = new FakeRotator();
  rotator->angle = 0.5f;
  gRenderUnitMakers.rotator = [&](TBaseRenderUnit*) { return rotator; };
  IRotator* made = nullptr;
  ship->GetRotator(made);

  TBaseRenderUnit* copy = ship->CreateCopy(ship->ClassType(), root);
  root->AddChild(copy);
  EXPECT_EQ(copy->GetName().rfind("_copy_of_ship_", 0), 0u);
  EXPECT_EQ(copy->GetStrID(), copy->GetName());
  EXPECT_EQ(copy->ChildCount(), 1);
  EXPECT_TRUE(copy->_Is(BRU_OPAQUE));
  EXPECT_TRUE(copy->_Is2(BRU2_ROSNOTOWNED | BRU2_TREENOTOWNED));
  EXPECT_EQ(copy->ROList(), ship->ROList());
  EXPECT_EQ(copy->GetBoundingSpheres(), ship->GetBoundingSpheres());
  EXPECT_EQ(copy->LocalMatrix()._41, 5.0f);
  IRotator* copiedRotator = nullptr;
  copy->GetRotator(copiedRotator);
  ASSERT_NE(copiedRotator, nullptr);
  EXPECT_NE(copiedRotator, rotator);
  EXPECT_EQ(static_cast<FakeRotator*>(copiedRotator)->angle, 0.5f);
  others = {rotator, static_cast<FakeRotator*>(copiedRotator)};

  EXPECT_EQ(tree->holders, 2);
  copy->MarkDiscarded();
  copy->DiscardBRU();  // a second discard, after the flags were reset, lets go of nothing more
  endOfFrame();
  EXPECT_EQ(tree->holders, 1);
  ASSERT_NE(ship->ROList(), nullptr);
  EXPECT_EQ(ship->ROList()->size(), 1u);
  EXPECT_EQ(ship->GetCMTree(), tree);  // the leak checker sees the tree freed with the source's discard
}

TEST_F(RenderUnit, CopyOfAnUncopyableUnitIsFatal) {
  TBaseRenderUnit* helpers = child(root, "helpers", BRU_DONTCREATECOPY);
  EXPECT_THROW(helpers->CreateCopy(helpers->ClassType(), root), vesk_test::ReportedFatal);
  EXPECT_NE(errors.LastMessage().find("_Is(BRU_DONTCREATECOPY): helpers"), std::string::npos);
}

// --- render protocol

TEST_F(RenderUnit, PassSkippingFollowsTheBlendAndOpaqueFlags) {
  struct Case {
    uint64_t flags;
    bool environment;
    bool skippedOpaque;
    bool skippedBlend;
  };
  const Case cases[] = {
      {BRU_OPAQUE, true, false, true}, {BRU_BLEND, true, true, false},  {BRU_OPAQUE | BRU_BLEND, true, true, true},
      {0, true, true, true},           {BRU_OPAQUE, false, true, true}, {BRU_OPAQUE | BRU_DISCARDED, true, true, true},
  };
  TBaseRenderUnit* unit = child(root, "u");
  for (const Case& c : cases) {
    unit->_Clear(~0ull);
    unit->_Set(c.flags);
    link.environment = c.environment;
    EXPECT_EQ(unit->IsSkippedInPass(RENDER_PASS_OPAQUE), c.skippedOpaque) << std::hex << c.flags;
    EXPECT_EQ(unit->IsSkippedInPass(RENDER_PASS_BLEND), c.skippedBlend) << std::hex << c.flags;
  }
  unit->_Clear(~0ull);
}

TEST_F(RenderUnit, RenderListWrapsEachQueuedUnitAroundItsSubtree) {
  TBaseRenderUnit* ship = child(root, "ship", BRU_OPAQUE);
  TBaseRenderUnit* group = child(ship, "group");  // neither pass: not queued, its children are
  child(group, "hull", BRU_OPAQUE);
  child(ship, "glow", BRU_BLEND);
  child(root, "preview", BRU_OPAQUE)->SetRenderGroup(2);
  root->RenderInList(0, RENDER_PASS_OPAQUE);
  root->RenderInList(0, RENDER_PASS_BLEND);
  using Entry = std::pair<std::string, int16_t>;
  EXPECT_EQ(link.list, (std::vector<Entry>{{"ship", RL_RENDER},
                                           {"hull", RL_RENDER},
                                           {"hull", RL_RESTORESTATES},
                                           {"ship", RL_RESTORESTATES},
                                           {"glow", RL_RENDER},
                                           {"glow", RL_RESTORESTATES}}));
  link.list.clear();
  link.environment = false;
  root->RenderInList(0, RENDER_PASS_OPAQUE);
  EXPECT_TRUE(link.list.empty());
}

TEST_F(RenderUnit, RenderDelayCountsDownTheWholeTree) {
  TBaseRenderUnit* unit = child(root, "u");
  TBaseRenderUnit* inner = child(unit, "inner");
  unit->SetRenderDelayTree(2);
  EXPECT_FALSE(inner->RenderDelayPassed());
  EXPECT_FALSE(inner->RenderDelayPassed());
  EXPECT_TRUE(inner->RenderDelayPassed());
}

TEST_F(RenderUnit, ParentLightsComeFirstAndOwnLightingKeepsTheManager) {
  TBaseRenderUnit* ship = child(root, "ship");
  TBaseRenderUnit* head = child(ship, "head");
  head->_Set2(BRU2_PARENTLIGHTS);
  head->SetupLights(0);
  head->ResetLights();
  head->_Set2(BRU2_OWNLIGHTING);
  head->ResetLights();
  EXPECT_EQ(link.lightCalls, (std::vector<std::string>{"ship:0", "head:0", "remove:2"}));
}

// --- transforms

TEST_F(RenderUnit, WorldMatricesChainFromTheRootUnlessChildrenStayUntransformed) {
  TBaseRenderUnit* a = child(root, "a");
  TBaseRenderUnit* b = child(a, "b");
  a->SetMatrix(translation(10.0f, 0.0f, 0.0f));
  b->SetLocalMatrix(translation(0.0f, 2.0f, 0.0f));
  root->SmartTransform(nullptr);
  D3DXVECTOR3 position;
  b->GetPosition(position);
  expectNear(position, D3DXVECTOR3(10.0f, 2.0f, 0.0f));
  a->_Set2(BRU2_CHILDRENUNTRANSFORMED);
  root->SmartTransform(nullptr);
  b->GetPosition(position);
  expectNear(position, D3DXVECTOR3(0.0f, 2.0f, 0.0f));
}

// A wide list, deeper than the walk fetches ahead, with lists of its own at
// different places: every unit's world is its parent's world times its local
// matrix, to the bit, whatever place it has in the list.
TEST_F(RenderUnit, EveryUnitOfAWideTreeIsPlacedFromItsParent) {
  std::vector<std::pair<TBaseRenderUnit*, TBaseRenderUnit*>> placed;  // unit, parent
  D3DXMATRIX turn;
  D3DXMatrixRotationYawPitchRoll(&turn, 0.3f, -0.7f, 1.1f);
  for (int i = 0; i < 11; ++i) {
    TBaseRenderUnit* branch = child(root, "b" + std::to_string(i));
    D3DXMATRIX local = turn;
    local._41 = 1.5f * static_cast<float>(i), local._42 = -0.25f, local._43 = 7.0f / static_cast<float>(i + 1);
    branch->SetMatrix(local);
    placed.emplace_back(branch, root);
    for (int j = 0; j < i % 4; ++j) {
      TBaseRenderUnit* leaf = child(branch, "l" + std::to_string(i) + "_" + std::to_string(j));
      leaf->SetLocalMatrix(translation(0.1f * static_cast<float>(j), 3.0f, -2.0f));
      placed.emplace_back(leaf, branch);
    }
  }
  root->SetMatrix(translation(-4.0f, 5.5f, 0.3f));
  root->SmartTransform(nullptr);
  for (const auto& [unit, parent] : placed) {
    D3DMATRIX expected;
    MatrixMultiply(unit->LocalMatrix(), parent->WorldMatrix(), expected);
    EXPECT_EQ(std::memcmp(&expected, &unit->WorldMatrix(), sizeof expected), 0) << unit->GetName();
  }
}

// Ticks recorded in walk order; the first tick of a spawner appends units to
// the list it is in, past the room the list had.
class TickRecorder : public TBaseRenderUnit {
 public:
  static inline std::vector<std::string>* ticks = nullptr;
  TBaseRenderUnit* spawnInto = nullptr;
  std::vector<TBaseRenderUnit*> removeFromParent;  // at the first tick
  std::function<void()> onTick;                    // at the next tick only
  void Tick(float dt) override {
    ticks->push_back(Name());
    if (onTick) std::exchange(onTick, nullptr)();
    for (TBaseRenderUnit* unit : removeFromParent) unit->Parent()->RemoveChild(unit);
    removeFromParent.clear();
    if (!spawnInto) return;
    TBaseRenderUnit* list = spawnInto;
    spawnInto = nullptr;
    for (int i = 0; i < 40; ++i) {
      auto* unit = TBaseRenderUnit::Create<TickRecorder>(list);
      unit->SetName("spawned" + std::to_string(i));
      list->AddChild(unit);
    }
  }
};

TEST_F(RenderUnit, TheTickWalkReachesUnitsAddedToTheListItWalksAndListsAreNilWithoutChildren) {
  std::vector<std::string> ticks;
  TickRecorder::ticks = &ticks;
  TBaseRenderUnit* branch = child(root, "branch");
  EXPECT_EQ(branch->ChildsBRU(), nullptr);
  auto* spawner = TBaseRenderUnit::Create<TickRecorder>(branch);
  spawner->SetName("spawner");
  spawner->spawnInto = branch;
  branch->AddChild(spawner);
  ASSERT_NE(branch->ChildsBRU(), nullptr);
  auto* last = TBaseRenderUnit::Create<TickRecorder>(root);
  last->SetName("last");
  root->AddChild(last);
  root->TickTree(1.0f);
  std::vector<std::string> expected = {"spawner"};
  for (int i = 0; i < 40; ++i) expected.push_back("spawned" + std::to_string(i));
  expected.push_back("last");
  EXPECT_EQ(ticks, expected);
  EXPECT_EQ(branch->ChildCount(), 41);
  // The discard empties the list and it is nil again.
  branch->DiscardBRU();
  EXPECT_EQ(branch->ChildsBRU(), nullptr);
  EXPECT_EQ(branch->ChildCount(), 0);
  TickRecorder::ticks = nullptr;
}

TEST_F(RenderUnit, UnitsTakenOutOfTheListAheadOfTheTickWalkAreNotTicked) {
  // The walk fetches the units ahead of the one it ticks; those a tick takes
  // out of the list before the walk reaches them are not ticked.
  std::vector<std::string> ticks;
  TickRecorder::ticks = &ticks;
  std::vector<TickRecorder*> units;
  for (int i = 0; i < 8; ++i) {
    auto* unit = TBaseRenderUnit::Create<TickRecorder>(root);
    unit->SetName("u" + std::to_string(i));
    root->AddChild(unit);
    units.push_back(unit);
  }
  units[1]->removeFromParent = {units[2], units[3], units[5]};
  root->TickTree(1.0f);
  EXPECT_EQ(ticks, (std::vector<std::string>{"u0", "u1", "u4", "u6", "u7"}));
  endOfFrame();
  ticks.clear();
  root->TickTree(1.0f);
  EXPECT_EQ(ticks, (std::vector<std::string>{"u0", "u1", "u4", "u6", "u7"}));
  TickRecorder::ticks = nullptr;
  for (int i : {2, 3, 5}) units[i]->Free();
}

TEST_F(RenderUnit, RotatorTurnsTheWorldMatrixAndTicksWithTheTree) {
  auto* rotator = new FakeRotator();
  others = {rotator};
  rotator->angle = static_cast<float>(M_PI / 2);
  gRenderUnitMakers.rotator = [&](TBaseRenderUnit*) { return rotator; };
  TBaseRenderUnit* unit = child(root, "spinner");
  IRotator* made = nullptr;
  unit->GetRotator(made);
  unit->SmartTransform(nullptr);
  D3DXVECTOR3 x;
  MatrixGetAxes(unit->WorldMatrix(), &x, nullptr, nullptr);
  expectNear(x, D3DXVECTOR3(0.0f, 1.0f, 0.0f));
  root->TickTree(20.0f);
  EXPECT_EQ(rotator->ticked, 20.0f);
}

// A unit that keeps the base's Tick, counting the tick walk's visits.
class IdleUnit : public TBaseRenderUnit {
 public:
  static inline int visits = 0;
  TBRUClass ClassType() const override { return &NewRenderUnit<IdleUnit>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void TickTree(float dt) override {
    ++visits;
    TBaseRenderUnit::TickTree(dt);
  }
};

// A rotator recording its tick under the name of the unit it was made for,
// which its copies keep; all it makes go to `made`.
class NamedRotator : public FakeRotator {
 public:
  static inline std::vector<TEngineObject*>* made = nullptr;
  std::string owner;
  explicit NamedRotator(std::string name) : owner(std::move(name)) { made->push_back(this); }
  ICreateCopy* CreateCopy(TBaseRenderUnit*) override { return new NamedRotator(owner); }
  void Tick(float) override { TickRecorder::ticks->push_back("rot:" + owner); }
};

TEST_F(RenderUnit, TheTickWalkPassesOverIdleSubtreesAndTicksWhatAPlainWalkTicksInItsOrder) {
  std::vector<std::string> ticks;
  TickRecorder::ticks = &ticks;
  NamedRotator::made = &others;
  gRenderUnitMakers.rotator = [](TBaseRenderUnit* unit) { return new NamedRotator(unit->Name()); };
  // The same tree twice, one ticked by a plain walk of every unit, the other
  // by the tick walk; changes come to both alike, some from a tick.
  struct Tree {
    TBaseRenderUnit* top = nullptr;
    std::map<std::string, TBaseRenderUnit*> units;
  };
  const auto build = [&](const std::string& topName) {
    Tree tree;
    tree.top = TBaseRenderUnit::Create<IdleUnit>(root);
    tree.top->SetName(topName);
    root->AddChild(tree.top);
    const auto add = [&tree]<typename T>(const std::string& parentName, const std::string& name) {
      TBaseRenderUnit* parent = parentName.empty() ? tree.top : tree.units.at(parentName);
      T* unit = TBaseRenderUnit::Create<T>(parent);
      unit->SetName(name);
      parent->AddChild(unit);
      tree.units[name] = unit;
    };
    add.operator()<IdleUnit>("", "early");  // turns in the second walk's ship tick, behind the walk
    add.operator()<TickRecorder>("", "ship");
    add.operator()<IdleUnit>("ship", "helpers");
    add.operator()<IdleUnit>("helpers", "h1");
    add.operator()<IdleUnit>("helpers", "h2");
    add.operator()<IdleUnit>("ship", "slot");
    add.operator()<IdleUnit>("slot", "gun");
    add.operator()<TickRecorder>("gun", "lamp");  // ticks deep below idle units
    add.operator()<IdleUnit>("", "bare");
    add.operator()<IdleUnit>("bare", "bare1");
    add.operator()<IdleUnit>("bare1", "bare2");  // turns from the second walk
    add.operator()<IdleUnit>("bare1", "bare3");  // turns in that tick, ahead of the walk
    add.operator()<IdleUnit>("", "park");
    add.operator()<TickRecorder>("park", "mover");  // moves below the helpers for the third walk
    add.operator()<TickRecorder>("", "last");
    return tree;
  };
  Tree plain = build("plain");
  Tree walked = build("walked");
  const std::function<void(TBaseRenderUnit*)> plainWalk = [&plainWalk](TBaseRenderUnit* unit) {
    unit->Tick(1.0f);
    unit->ForEachChild(plainWalk);
  };
  // Idle units the walk visits at each step: those on the way to a unit that
  // ticks, turning ones among them, and the park that its mover left.
  constexpr int kVisits[] = {4, 8, 11, 11};
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    for (Tree* tree : {&plain, &walked}) {
      if (step == 1) {
        IRotator* made = nullptr;
        tree->units.at("bare2")->GetRotator(made);
        static_cast<TickRecorder*>(tree->units.at("ship"))->onTick = [tree] {
          IRotator* turning = nullptr;
          for (const char* name : {"early", "bare3"}) tree->units.at(name)->GetRotator(turning);
        };
      }
      if (step != 2) continue;
      tree->units.at("helpers")->AdoptChild(tree->units.at("mover"), nullptr);
      TBaseRenderUnit* bare2 = tree->units.at("bare2");
      tree->units.at("park")->AddChild(bare2->CreateCopy(bare2->ClassType(), tree->units.at("park")));
    }
    ticks.clear();
    plainWalk(plain.top);
    const std::vector<std::string> plainTicks = ticks;
    ticks.clear();
    IdleUnit::visits = 0;
    walked.top->TickTree(1.0f);
    EXPECT_EQ(ticks, plainTicks);
    EXPECT_EQ(IdleUnit::visits, kVisits[step]);
    ASSERT_TRUE(TBaseRenderUnit::TreeFlagsKept());
  }
  EXPECT_EQ(ticks, (std::vector<std::string>{"rot:early", "ship", "mover", "lamp", "rot:bare2", "rot:bare3",
                                             "rot:bare2", "last"}));
  TickRecorder::ticks = nullptr;
  NamedRotator::made = nullptr;
}

// Held through the render walk, a viewport's camera is read once for the
// units asking in turn: units of two viewports keep their own cameras'
// frusta, and a camera moved while held counts once the hold ends.
TEST_F(RenderUnit, HeldCamerasAnswerEachViewportsFrustumFromOneReading) {
  FakeCamera near, far;
  far.eye = D3DXVECTOR3(1000.0f, 0.0f, 0.0f);  // both look along +x
  link.viewportCameras = {{0, &near}, {1, &far}};
  TBaseRenderUnit* units[2] = {child(root, "near"), child(root, "far")};
  units[1]->SetViewportIndex(1);
  const D3DXVECTOR3 point(10.0f, 0.0f, 0.0f);  // ahead of the near camera, behind the far one
  {
    const CameraViewsHeld held;
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(units[0]->CameraFrustumContains(point));
      EXPECT_FALSE(units[1]->CameraFrustumContains(point));
    }
    EXPECT_TRUE(units[0]->CameraFrustumContains(point));
    near.eye = D3DXVECTOR3(500.0f, 0.0f, 0.0f);
    EXPECT_TRUE(units[0]->CameraFrustumContains(point));  // as read
  }
  EXPECT_FALSE(units[0]->CameraFrustumContains(point));
  link.viewportCameras.clear();
}

TEST_F(RenderUnit, BillboardKeepsScaleAndPositionAndTakesTheCameraOrientation) {
  FakeCamera camera;
  D3DXMatrixRotationZ(&camera.orientation, 0.7f);
  link.camera = &camera;
  TBaseRenderUnit* sprite = child(root, "sprite", BRU_BILLBOARD);
  D3DXMATRIX local;
  D3DXMatrixRotationX(&local, 1.1f);
  D3DXVECTOR3 scale(2.0f, 3.0f, 4.0f);
  MatrixScaleColumns(local, scale);
  MatrixSetTranslation(local, D3DXVECTOR3(5.0f, 6.0f, 7.0f));
  sprite->SetLocalMatrix(local);
  root->SmartTransform(nullptr);
  D3DXMATRIX expected = camera.orientation;
  MatrixScaleColumns(expected, scale);
  MatrixSetTranslation(expected, D3DXVECTOR3(5.0f, 6.0f, 7.0f));
  const D3DXMATRIX& render = sprite->RenderMatrix();
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column)
      EXPECT_NEAR(render.m[row][column], expected.m[row][column], 1e-4f) << row << "," << column;
  link.camera = nullptr;
}

// A camera of another class, whose orientation interface lies elsewhere in
// the object.
class TurnedCamera : public TEngineObject, public ICameraMatrices {
 public:
  D3DXMATRIX orientation = IdentityMatrix;
  void GetViewMatrix(D3DMATRIX& out) override { out = IdentityMatrix; }
  void GetProjectionMatrix(D3DMATRIX& out) override { out = IdentityMatrix; }
  void GetOrientationMatrix(D3DMATRIX& out) override { out = orientation; }
  void GetInverseViewMatrix(D3DMATRIX& out) override { out = IdentityMatrix; }
};

// Billboards of units with the same turn, other turns, scales and a flat
// one that does not invert, asked in turn and under cameras that turn and
// change: each is to the bit what the whole computation gives.
TEST_F(RenderUnit, BillboardsAskedInTurnEqualTheWholeComputationToTheBit) {
  FakeCamera camera;
  TurnedCamera other;
  const auto world = [](float yaw, const D3DXVECTOR3& scale, const D3DXVECTOR3& at) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, 0.4f, 0.1f);
    MatrixScaleColumns(m, scale);
    MatrixSetTranslation(m, at);
    return m;
  };
  const D3DXMATRIX worlds[] = {
      world(0.3f, {2, 2, 2}, {1, 2, 3}), world(0.3f, {2, 2, 2}, {-5, 7, 9}),  // the same turn elsewhere
      world(1.2f, {1, 1, 1}, {1, 2, 3}), world(0.3f, {1, 3, 1}, {0, 0, 0}),
      world(0.3f, {0, 1, 1}, {4, 4, 4}),  // flat: does not invert
  };
  std::vector<TBaseRenderUnit*> units;
  for (const D3DXMATRIX& m : worlds) {
    units.push_back(child(root, "sprite"));
    units.back()->SetLocalMatrix(m);
  }
  root->SmartTransform(nullptr);
  const auto plain = [](const D3DXMATRIX& w, const D3DXMATRIX& orientation) {
    D3DXMATRIX unscaled = w;
    MatrixClearTranslation(unscaled);
    MatrixNormalizeColumns(unscaled);
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &unscaled);
    D3DXMATRIX kept, result;
    MatrixMultiply(inverse, w, kept);
    MatrixMultiply(orientation, kept, result);
    return result;
  };
  const size_t order[] = {0, 1, 2, 0, 4, 3, 4, 1, 1};
  struct Step {
    FakeCamera* camera;
    IEngineObject* anyCamera;
    D3DXMATRIX* orientation;  // turned by the step; nil: none, the identity's
  } const steps[] = {{&camera, nullptr, &camera.orientation},
                     {&camera, nullptr, &camera.orientation},
                     {nullptr, &other, &other.orientation},
                     {nullptr, nullptr, nullptr}};
  for (size_t s = 0; s < std::size(steps); ++s) {
    SCOPED_TRACE(s);
    link.camera = steps[s].camera;
    link.anyCamera = steps[s].anyCamera;
    D3DXMATRIX orientation = IdentityMatrix;
    if (steps[s].orientation) {
      D3DXMatrixRotationYawPitchRoll(steps[s].orientation, 0.5f * static_cast<float>(s + 1), 0.2f, 0);
      orientation = *steps[s].orientation;
    }
    for (size_t i : order) {
      const D3DXMATRIX expected = plain(units[i]->WorldMatrix(), orientation);
      const D3DXMATRIX& got = units[i]->GetBillboardMatrix();
      EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << i;
    }
  }
  link.camera = nullptr;
}

// --- bounds

TEST_F(RenderUnit, BoundsAreComputedOncePerRenderFrame) {
  TBaseRenderUnit* unit = child(root, "u");
  D3DXMATRIX scaled = IdentityMatrix;
  scaled._11 = 2.0f;
  unit->SetLocalMatrix(scaled);
  float radius = 0.0f;
  unit->GetBounds(nullptr, nullptr, &radius);
  EXPECT_NEAR(radius, std::sqrt(3.0f) * 2.0f, 1e-5f);  // the box (−1,−1,−1)…(1,1,1) from Setup
  unit->SetBox(D3DXVECTOR3(-2.0f, -2.0f, -2.0f), D3DXVECTOR3(2.0f, 2.0f, 2.0f));
  unit->GetBounds(nullptr, nullptr, &radius);
  EXPECT_NEAR(radius, std::sqrt(3.0f) * 2.0f, 1e-5f);
  gRenderFrameCounter->NextFrame();
  unit->GetBounds(nullptr, nullptr, &radius);
  EXPECT_NEAR(radius, std::sqrt(12.0f) * 2.0f, 1e-5f);
  EXPECT_NEAR(unit->GetRadius(), std::sqrt(12.0f) * 2.0f, 1e-5f);
}

TEST_F(RenderUnit, BoundsTakeTheBoxOfTheFirstRenderObject) {
  TBaseRenderUnit* unit = child(root, "hull");
  auto* first = new TRenderObject();
  auto* second = new TRenderObject();
  others = {first, second};
  first->boxMin = D3DXVECTOR3(-3.0f, -4.0f, -1.0f);
  first->boxMax = D3DXVECTOR3(3.0f, 4.0f, 1.0f);
  second->boxMin = D3DXVECTOR3(-9.0f, -9.0f, -9.0f);
  second->boxMax = D3DXVECTOR3(9.0f, 9.0f, 9.0f);
  unit->AddRO(first);
  unit->AddRO(second);
  float radius = 0.0f;
  unit->GetBounds(nullptr, nullptr, &radius);
  EXPECT_NEAR(radius, std::sqrt(26.0f), 1e-5f);
  D3DVECTOR boxMin;
  D3DVECTOR boxMax;
  unit->GetBox(boxMin, boxMax);
  EXPECT_EQ(boxMin.y, -4.0f);
  EXPECT_EQ(boxMax.x, 3.0f);
}

TEST_F(RenderUnit, RenderObjectsAreFoundByGeometryNameSortedAndHidden) {
  TBaseRenderUnit* unit = child(root, "hull");
  auto make = [&](const std::string& name, float sortValue) {
    auto* ro = new TRenderObject();
    others.push_back(ro);
    ro->geometryObjectName = name;
    ro->sortValue = sortValue;
    unit->AddRO(ro);
    return ro;
  };
  TRenderObject* wing = make("Wing", 3.0f);
  TRenderObject* base = make("base", 1.0f);
  TRenderObject* lastWing = make("WING", 2.0f);
  EXPECT_EQ(unit->FindRO("wing"), lastWing);  // the last match, any case
  EXPECT_EQ(unit->FindRO("nozzle"), nullptr);
  unit->SortROs();
  EXPECT_EQ(*unit->ROList(), (std::vector<TRenderObject*>{base, lastWing, wing}));
  unit->SetROsNoLight();
  for (TRenderObject* ro : {wing, base, lastWing}) EXPECT_TRUE(ro->_Is(0, RO_HIDDEN));
}

TEST_F(RenderUnit, FirstMaterialDecidesTheBlendPassAndMixedMaterialsAreLogged) {
  struct Case {
    int32_t first, second;
    bool blend;
    const char* logged;  // nullptr: nothing
  };
  const Case cases[] = {{10, 20, false, nullptr},
                        {10, 50, false, "can not mix blends and meshes [1]: "},
                        {90, 112, true, nullptr},
                        {60, 10, true, "can not mix blends and meshes [2]: "}};
  for (const Case& c : cases) {
    TBaseRenderUnit* unit = child(root, "u" + std::to_string(c.first) + "_" + std::to_string(c.second));
    unit->_Set(c.blend ? BRU_OPAQUE : BRU_BLEND);  // the other pass's flag is cleared
    auto* ro = new TRenderObject();
    others.push_back(ro);
    ro->SetName("geom");
    ro->AddMaterial()->SetTexturingTechnique(c.first);
    ro->AddMaterial()->SetTexturingTechnique(c.second);
    const size_t logBefore = errors.ReadLog("log.txt").size();
    EXPECT_EQ(TBaseRenderUnit::CheckBlendStatus(ro, unit), c.blend) << c.first;
    EXPECT_EQ(unit->_Is(BRU_BLEND), c.blend);
    EXPECT_EQ(unit->_Is(BRU_OPAQUE), !c.blend);
    const std::string logged = errors.ReadLog("log.txt").substr(logBefore);
    if (c.logged) {
      EXPECT_NE(logged.find(std::string(c.logged) + unit->GetDebugName() + ", geomobj: geom"), std::string::npos)
          << logged;
    } else {
      EXPECT_EQ(logged.find("CheckBlendStatus"), std::string::npos) << logged;
    }
    IRenderStatesInterface* states = nullptr;
    ro->GetRenderStates(states);
    auto* manager = dynamic_cast<RenderStateManagerClass*>(states);
    if (!c.blend) {
      EXPECT_EQ(manager->SetList(), nullptr);
      continue;
    }
    // Depth writes off while drawing, back on after.
    ASSERT_NE(manager->SetList(), nullptr);
    ASSERT_EQ(manager->SetList()->size(), 1u);
    EXPECT_EQ(manager->SetList()->front().state, D3DRS_ZWRITEENABLE);
    EXPECT_EQ(manager->SetList()->front().value, DWORD(FALSE));
    ASSERT_EQ(manager->RestoreList()->size(), 1u);
    EXPECT_EQ(manager->RestoreList()->front().value, DWORD(TRUE));
  }
  // Without materials nothing changes.
  TBaseRenderUnit* plain = child(root, "plain", BRU_BLEND);
  auto* empty = new TRenderObject();
  others.push_back(empty);
  EXPECT_FALSE(TBaseRenderUnit::CheckBlendStatus(empty, plain));
  EXPECT_TRUE(plain->_Is(BRU_BLEND));
  EXPECT_FALSE(plain->_Is(BRU_OPAQUE));
}

TEST_F(RenderUnit, SegmentTestNeedsAnExtraSphereHitWhenExtraSpheresExist) {
  TBaseRenderUnit* unit = child(root, "u");
  const D3DXVECTOR3 from(-10.0f, 0.0f, 0.0f);
  const D3DXVECTOR3 to(10.0f, 0.0f, 0.0f);
  EXPECT_TRUE(unit->IntersectsSegment(from, to));  // main sphere only
  EXPECT_FALSE(unit->IntersectsSegment(D3DXVECTOR3(-10.0f, 5.0f, 0.0f), D3DXVECTOR3(10.0f, 5.0f, 0.0f)));
  unit->AddBoundingSphere(D3DXVECTOR3(0.0f, 0.0f, 1.5f), 0.2f, 0.0f);
  unit->TransformBoundingSpheres(unit->PrevFrameMatrix());
  EXPECT_FALSE(unit->IntersectsSegment(from, to));
  EXPECT_TRUE(unit->IntersectsSegment(D3DXVECTOR3(-10.0f, 0.0f, 1.5f), D3DXVECTOR3(10.0f, 0.0f, 1.5f)));
  BoundingSphereStruct* main = nullptr;
  unit->GetBoundingSphere(main);
  EXPECT_EQ(main->names.name, "u");
  EXPECT_NEAR(main->worldRadius, std::sqrt(3.0f), 1e-5f);
}

// Where a unit stands in frame f: turned, scaled and moved a little more each frame.
D3DXMATRIX framePlacement(int frame, float offset) {
  D3DXMATRIX turn, scale;
  const D3DXVECTOR3 axis(0.6f, 0.0f, 0.8f);
  D3DXMatrixRotationAxis(&turn, &axis, 0.3f * static_cast<float>(frame) + offset);
  const float size = 1.0f + 0.05f * static_cast<float>(frame) + 0.1f * offset;
  D3DXMatrixScaling(&scale, size, size, size);
  D3DXMATRIX placed;
  D3DXMatrixMultiply(&placed, &scale, &turn);
  MatrixSetTranslation(placed, D3DXVECTOR3(7.0f * frame + offset, -3.0f * frame, 2.0f * frame));
  return placed;
}

void expectSameSpheres(const std::vector<BoundingSphereStruct>& actual,
                       const std::vector<BoundingSphereStruct>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::memcmp(&actual[i].worldCentre, &expected[i].worldCentre, sizeof(D3DVECTOR)), 0);
    EXPECT_EQ(actual[i].worldRadius, expected[i].worldRadius);
    EXPECT_EQ(actual[i].physicsRadius, expected[i].physicsRadius);
  }
}

class FixedCollDist : public IRenderUnitPhysics {
 public:
  void SetOwnerBRU(TBaseRenderUnit*) override {}
  void ApplyMatrix() override {}
  float GetCollDist() override { return 1.25f; }
  void FreePhysicUnit() override {}
  IOwnerPhObj* GetPhysicOwner() override { return nullptr; }
};

// The extra spheres follow the unit with the matrix its frame's bounds saw,
// however it moved before someone asks for them: the unit below follows them
// at once, the one above as they are asked for, and both must agree to the
// bit, also on the physics radius that the first frame with physics derives.
// A copy sharing the list leaves it where the last of the two to move put it.
TEST_F(RenderUnit, ExtraSpheresAskedForLaterFollowTheMatrixOfTheFramesBounds) {
  TBaseRenderUnit* asked = child(root, "asked");
  TBaseRenderUnit* followed = child(root, "followed");
  static FixedCollDist physics;  // outlives the units, which the tear-down discards
  for (TBaseRenderUnit* unit : {asked, followed}) {
    unit->_Set2(BRU2_SPHERESFOLLOW);
    unit->AddBoundingSphere(D3DXVECTOR3(0.0f, 0.0f, 1.5f), 0.2f, 0.3f);
    unit->AddBoundingSphere(D3DXVECTOR3(1.0f, -2.0f, 0.5f), 0.7f, 0.0f);  // derived from the world radius
  }
  for (int frame = 0; frame < 10; ++frame) {
    SCOPED_TRACE(frame);
    for (TBaseRenderUnit* unit : {asked, followed}) unit->SetLocalMatrix(framePlacement(frame, 0.0f));
    root->SmartTransform(nullptr);
    gRenderFrameCounter->NextFrame();
    for (TBaseRenderUnit* unit : {asked, followed}) unit->GetBounds(nullptr, nullptr, nullptr);
    followed->TransformBoundingSpheres(followed->PrevFrameMatrix());
    // Drawn: the previous-frame matrix is now this frame's, before anyone asks.
    asked->Render();
    followed->Render();
    if (frame == 3)
      for (TBaseRenderUnit* unit : {asked, followed}) unit->SetBPU(&physics);  // after this frame's bounds
    if (frame % 3 == 2) continue;                                              // a frame nobody asks in
    ASSERT_NE(asked->GetBoundingSpheres(), nullptr);
    expectSameSpheres(*asked->GetBoundingSpheres(), *followed->GetBoundingSpheres());
  }

  TBaseRenderUnit* copy = asked->CreateCopy(asked->ClassType(), root);
  root->AddChild(copy);
  // Derived in frame 4 from the placement drawn in frame 3.
  EXPECT_NEAR((*asked->GetBoundingSpheres())[1].physicsRadius, 0.7f * 1.15f * 1.25f, 1e-5f);
  for (int frame = 10; frame < 14; ++frame) {
    SCOPED_TRACE(frame);
    asked->SetLocalMatrix(framePlacement(frame, 0.0f));
    copy->SetLocalMatrix(framePlacement(frame, 0.5f));
    root->SmartTransform(nullptr);
    gRenderFrameCounter->NextFrame();
    asked->GetBounds(nullptr, nullptr, nullptr);
    copy->GetBounds(nullptr, nullptr, nullptr);
    std::vector<BoundingSphereStruct> expected = *followed->GetBoundingSpheres();
    for (BoundingSphereStruct& sphere : expected) copy->TransformBoundingSphere(sphere, copy->PrevFrameMatrix());
    asked->Render();
    copy->Render();
    expectSameSpheres(*asked->GetBoundingSpheres(), expected);
  }
}

// A unit whose spheres stay put while it stands still answers as if they
// followed its drawn matrix every frame: the same moves, frames it stands,
// frames it is not drawn, a sphere added, physics arriving (for a unit with
// extra spheres and one with its main sphere alone), spheres placed by hand
// and a copy sharing the list, played with the shortcut on and off, give
// the same spheres to the bit.
TEST_F(RenderUnit, SpheresThatStayPutWhileAUnitStandsMatchTheirFollowEveryFrame) {
  static FixedCollDist physics;  // outlives the units, which the tear-down discards
  auto play = [this](bool shortcut, uint64_t& skips) {
    const vesk_test::RestoreGlobals<bool> restore(gSpheresKeptShortcut);
    gSpheresKeptShortcut = shortcut;
    const uint64_t skipsBefore = gSpheresKeptSkips;
    TBaseRenderUnit* unit = child(root, shortcut ? "on" : "off");
    TBaseRenderUnit* solo = child(root, shortcut ? "solo on" : "solo off");  // its main sphere only
    for (TBaseRenderUnit* each : {unit, solo}) each->_Set2(BRU2_SPHERESFOLLOW);
    unit->AddBoundingSphere(D3DXVECTOR3(0.0f, 0.0f, 1.5f), 0.2f, 0.3f);
    unit->AddBoundingSphere(D3DXVECTOR3(1.0f, -2.0f, 0.5f), 0.7f, 0.0f);  // derived once physics comes
    TBaseRenderUnit* copy = nullptr;
    std::vector<std::vector<BoundingSphereStruct>> seen;
    for (int frame = 0; frame < 24; ++frame) {
      const int place = frame < 4    ? frame
                        : frame < 12 ? 4
                        : frame < 16 ? frame
                                     : 16;  // stands from 4 to 12, from 16 on
      for (TBaseRenderUnit* each : {unit, solo}) each->SetLocalMatrix(framePlacement(place, 0.0f));
      root->SmartTransform(nullptr);
      gRenderFrameCounter->NextFrame();
      if (copy) copy->GetBounds(nullptr, nullptr, nullptr);  // moves the shared list first
      for (TBaseRenderUnit* each : {unit, solo}) each->GetBounds(nullptr, nullptr, nullptr);
      if (frame % 5 != 3)  // not drawn in some frames
        for (TBaseRenderUnit* each : {unit, solo}) each->Render();
      if (frame == 6) unit->AddBoundingSphere(D3DXVECTOR3(-1.0f, 0.5f, 0.0f), 0.4f, 0.0f);
      if (frame == 8)
        for (TBaseRenderUnit* each : {unit, solo}) each->SetBPU(&physics);
      if (frame == 10) unit->TransformBoundingSpheres(framePlacement(2, 0.3f));
      if (frame == 18) {
        copy = unit->CreateCopy(unit->ClassType(), root);
        root->AddChild(copy);
        copy->SetLocalMatrix(framePlacement(3, 0.5f));
      }
      if (copy) copy->Render();
      seen.emplace_back();
      for (TBaseRenderUnit* each : {unit, solo}) {
        BoundingSphereStruct* main = nullptr;
        each->GetBoundingSphere(main);
        seen.back().push_back(*main);
      }
      for (const BoundingSphereStruct& sphere : *unit->GetBoundingSpheres()) seen.back().push_back(sphere);
    }
    skips = gSpheresKeptSkips - skipsBefore;
    return seen;
  };
  uint64_t skipsOn = 0, skipsOff = 0;
  const std::vector<std::vector<BoundingSphereStruct>> on = play(true, skipsOn);
  const std::vector<std::vector<BoundingSphereStruct>> off = play(false, skipsOff);
  EXPECT_GT(skipsOn, 10u);
  EXPECT_EQ(skipsOff, 0u);
  ASSERT_EQ(on.size(), off.size());
  for (size_t frame = 0; frame < on.size(); ++frame) {
    SCOPED_TRACE(frame);
    expectSameSpheres(on[frame], off[frame]);
  }
}

// --- camera and screen

TEST_F(RenderUnit, RelativeAnglesOfAUnitInTheMatrixXZPlaneAreRefused) {
  TBaseRenderUnit* unit = child(root, "u");
  unit->SetLocalMatrix(translation(3.0f, 0.0f, 4.0f));
  root->SmartTransform(nullptr);
  float p = 9.0f, s = 9.0f, distance = 0.0f;
  EXPECT_FALSE(unit->GetRelativeAngles(IdentityMatrix, &p, nullptr, nullptr, &distance, nullptr, &s));
  EXPECT_EQ(p, 0.0f);
  EXPECT_EQ(s, 0.0f);
  EXPECT_NEAR(distance, 5.0f, 1e-5f);
  // At the matrix's origin: refused the same way, nothing divides by zero.
  unit->SetLocalMatrix(IdentityMatrix);
  root->SmartTransform(nullptr);
  EXPECT_FALSE(unit->GetRelativeAngles(IdentityMatrix, &p, nullptr, nullptr, nullptr, nullptr, &s));
  unit->SetLocalMatrix(translation(1.2f, 2.0f, 1.6f));
  root->SmartTransform(nullptr);
  float azimuth = 0.0f;
  EXPECT_TRUE(unit->GetRelativeAngles(IdentityMatrix, &p, nullptr, &azimuth, nullptr, nullptr, &s));
  EXPECT_NEAR(p, 0.8f, 1e-5f);
  EXPECT_NEAR(s, 0.6f, 1e-5f);
  EXPECT_NEAR(azimuth, std::atan2(0.6f, 0.8f), 1e-5f);
}

// The camera's view is a left-handed look-at: ahead is its z, up its y. Here
// it looks along world +Y with world +Z up, so its right is world -X; the
// field of view of 60 degrees gives limits of 30 degrees to each side and
// 22.5 up and down, widened by the unit's angular radius.
class UnitInView : public RenderUnit {
 protected:
  void SetUp() override {
    RenderUnit::SetUp();
    camera.eye = D3DXVECTOR3(5.0f, -3.0f, 2.0f);
    const D3DXVECTOR3 at = camera.eye + kForward;
    D3DXMatrixLookAtLH(&camera.view, &camera.eye, &at, &kUp);
    link.camera = &camera;
    unit = child(root, "u");
  }
  void TearDown() override {
    link.camera = nullptr;
    RenderUnit::TearDown();
  }
  // The unit at the angles in degrees right and up of the view direction, at
  // `ahead` along it (behind when negative); its radius is scale x √3.
  void place(double horizontal, double vertical, double ahead, float scale) {
    constexpr double kRadiansPerDegree = 3.14159265358979 / 180.0;
    const D3DXVECTOR3 position =
        camera.eye + kForward * static_cast<float>(ahead) +
        kRight * static_cast<float>(std::fabs(ahead) * std::tan(horizontal * kRadiansPerDegree)) +
        kUp * static_cast<float>(std::fabs(ahead) * std::tan(vertical * kRadiansPerDegree));
    D3DXMATRIX local;
    D3DXMatrixScaling(&local, scale, scale, scale);
    local._41 = position.x;
    local._42 = position.y;
    local._43 = position.z;
    unit->SetLocalMatrix(local);
    root->SmartTransform(nullptr);
    gRenderFrameCounter->NextFrame();
    unit->GetBounds(nullptr, nullptr, nullptr);
  }
  static inline const D3DXVECTOR3 kForward{0.0f, 1.0f, 0.0f}, kUp{0.0f, 0.0f, 1.0f}, kRight{-1.0f, 0.0f, 0.0f};
  FakeCamera camera;
  TBaseRenderUnit* unit = nullptr;
};

TEST_F(UnitInView, InViewWithinTheFieldOfViewAheadAndNotBehind) {
  struct Case {
    const char* name;
    float horizontal, vertical;  // degrees right and up of the view direction
    float ahead, scale;          // distance along the view direction; the unit's radius is scale x √3
    bool angles, inView;
  };
  const Case cases[] = {
      {"straight ahead", 0.0f, 0.0f, 100.0f, 0.01f, true, true},
      {"inside the right edge", 29.5f, 0.0f, 100.0f, 0.01f, true, true},
      {"past the right edge", 30.5f, 0.0f, 100.0f, 0.01f, true, false},
      {"inside the left edge", -29.5f, 0.0f, 100.0f, 0.01f, true, true},
      {"past the left edge", -30.5f, 0.0f, 100.0f, 0.01f, true, false},
      {"inside the top edge", 0.0f, 22.0f, 100.0f, 0.01f, true, true},
      {"above the top edge", 0.0f, 23.0f, 100.0f, 0.01f, true, false},
      {"inside the bottom edge", 0.0f, -22.0f, 100.0f, 0.01f, true, true},
      {"below the bottom edge", 0.0f, -23.0f, 100.0f, 0.01f, true, false},
      {"past the corner", 29.5f, 23.0f, 100.0f, 0.01f, true, false},
      // A radius of 6.9 at a distance of 119 widens the limits by 3.3 degrees.
      {"past the edge by less than its radius", 33.0f, 0.0f, 100.0f, 4.0f, true, true},
      {"behind", 0.0f, 0.0f, -100.0f, 0.01f, false, false},
      {"behind with the camera inside", 0.0f, 0.0f, -1.0f, 1.0f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.horizontal, c.vertical, c.ahead, c.scale);
    float horizontal = 0.0f, vertical = 0.0f;
    EXPECT_EQ(unit->GetViewAngles(horizontal, vertical), c.angles);
    if (c.angles) {
      EXPECT_NEAR(horizontal, c.horizontal, 1e-3f);
      EXPECT_NEAR(vertical, c.vertical, 1e-3f);
    }
    EXPECT_EQ(unit->IsInView(), c.inView);
  }
}

// The view test, swept across each edge widened by the unit's angular radius,
// answers as the view angles do on both sides of it, down to a
// ten-thousandth of a degree.
TEST_F(UnitInView, InViewAnswersAsTheAnglesDoAcrossEachEdge) {
  constexpr double kRadiansPerDegree = 3.14159265358979 / 180.0;
  constexpr float kEngineDegreesPerRadian = 57.296f;
  constexpr double kAhead = 100.0;
  const auto byAngles = [&] {
    float horizontal = 0.0f, vertical = 0.0f;
    if (!unit->GetViewAngles(horizontal, vertical)) return false;
    const float angularRadius =
        std::fabs(std::atan(unit->GetRadiusSingle() / unit->GetDistanceToCamera())) * kEngineDegreesPerRadian;
    return std::fabs(horizontal) < camera.fov * 0.5f + angularRadius &&
           std::fabs(vertical) < camera.fov * 0.375f + angularRadius;
  };
  const double offsets[] = {-0.5,   -0.01,  -0.003, -0.0015, -0.0011, -0.0009, -0.0005, -0.0001, 0.0,
                            0.0001, 0.0005, 0.0009, 0.0011,  0.0015,  0.003,   0.01,    0.5};
  int within = 0, outside = 0;
  for (const float fov : {60.0f, 90.0f})
    for (const float scale : {0.01f, 4.0f})
      for (const bool across : {true, false})
        for (const double side : {-1.0, 1.0}) {
          camera.fov = fov;
          const double limit = fov * (across ? 0.5 : 0.375);
          // The edge lies past the limit by the unit's angular radius at its distance.
          double edge = limit;
          for (int i = 0; i < 8; ++i) {
            const double distance = kAhead / std::cos(edge * kRadiansPerDegree);
            edge = limit + std::atan(scale * std::sqrt(3.0) / distance) / kRadiansPerDegree;
          }
          for (const double offset : offsets) {
            const double angle = side * (edge + offset);
            place(across ? angle : 0.0, across ? 0.0 : angle, kAhead, scale);
            const bool expected = byAngles();
            EXPECT_EQ(unit->IsInView(), expected)
                << "fov " << fov << ", scale " << scale << (across ? ", across " : ", upright ") << angle;
            ++(expected ? within : outside);
          }
        }
  EXPECT_GT(within, 100);
  EXPECT_GT(outside, 100);
}

// The one reading the HUD shares: h from the left through ahead (front half
// up to π), e the elevation, their cosine and sine; at the eye no direction.
TEST_F(RenderUnit, ViewAnglesReadTheUnitInTheViewsFrame) {
  TBaseRenderUnit* unit = child(root, "u");
  constexpr float kPi = 3.14159265f;
  struct Case {
    const char* name;
    D3DXVECTOR3 q;
    float h, e;
    bool front, direction;
  };
  const Case cases[] = {
      {"left", {-2, 0, 0}, 0.0f, 0.0f, true, true},
      {"ahead", {0, 0, 5}, kPi / 2, 0.0f, true, true},
      {"right", {3, 0, 0}, kPi, 0.0f, true, true},
      {"behind", {0, 0, -4}, 3 * kPi / 2, 0.0f, false, true},
      {"ahead and up 45", {0, 1, 1}, kPi / 2, kPi / 4, true, true},
      {"behind, left", {-1, 0, -1}, 7 * kPi / 4, 0.0f, false, true},
      {"straight up", {0, 2, 0}, kPi / 2, kPi / 2, true, true},
      {"at the eye", {0, 0, 0}, kPi / 2, 0.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unit->SetLocalMatrix(translation(c.q.x, c.q.y, c.q.z));
    root->SmartTransform(nullptr);
    TViewAngles angles;
    EXPECT_EQ(unit->GetViewAngles(IdentityMatrix, angles), c.direction);
    EXPECT_NEAR(angles.horizontal, c.h, 1e-5f);
    EXPECT_NEAR(angles.elevation, c.e, 1e-5f);
    EXPECT_NEAR(angles.sideways, std::cos(c.h) * (c.q.x == 0 && c.q.z == 0 ? 0.0f : 1.0f), 1e-5f);
    EXPECT_NEAR(angles.vertical, std::sin(c.e), 1e-5f);
    EXPECT_EQ(angles.front, c.front);
  }
}

TEST_F(RenderUnit, ProjectionToTheScreenUsesTheViewportWithAndWithoutItsOffsets) {
  FakeCamera camera;
  link.camera = &camera;
  link.viewport = D3DVIEWPORT9{100, 50, 800, 600, 0.0f, 1.0f};
  TBaseRenderUnit* unit = child(root, "u");
  unit->SetLocalMatrix(translation(0.5f, -0.5f, 0.25f));
  root->SmartTransform(nullptr);
  D3DXVECTOR4 clip;
  D3DXVECTOR3 screen;
  unit->ProjectToScreen(&clip, &screen, nullptr, nullptr, nullptr);
  expectNear(screen, D3DXVECTOR3(600.0f, 450.0f, 0.25f));
  unit->ProjectToScreen(nullptr, &screen, nullptr, nullptr, nullptr);
  expectNear(screen, D3DXVECTOR3(700.0f, 500.0f, 0.25f));
  D3DXVECTOR3 stored;
  unit->GetScreenPosition(stored);
  expectNear(stored, screen);
  link.camera = nullptr;
}

TEST_F(RenderUnit, MatricesAreReadFromTheCameraOfTheMomentAsCamerasComeAndGo) {
  struct OtherCamera : FakeCamera {};
  FakeCamera first;
  OtherCamera second;
  first.view = translation(1.0f, 2.0f, 3.0f);
  second.view = translation(-4.0f, 5.0f, -6.0f);
  second.projection = translation(7.0f, 0.0f, 0.0f);
  TBaseRenderUnit* unit = child(root, "u");
  struct Step {
    FakeCamera* camera;
    D3DXMATRIX view, projection;
  };
  const Step steps[] = {{&first, first.view, IdentityMatrix},
                        {&second, second.view, second.projection},
                        {nullptr, IdentityMatrix, IdentityMatrix},
                        {&first, first.view, IdentityMatrix}};
  for (const Step& step : steps) {
    link.camera = step.camera;
    D3DXMATRIX view, projection;
    unit->GetViewMatrix(view);
    unit->GetProjectionMatrix(projection);
    EXPECT_EQ(std::memcmp(&view, &step.view, sizeof view), 0);
    EXPECT_EQ(std::memcmp(&projection, &step.projection, sizeof projection), 0);
  }
  link.camera = nullptr;
}

TEST_F(RenderUnit, UnsupportedScreenConversionIsFatal) {
  EXPECT_THROW(root->ConvertWToSC(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "TBaseRenderUnit.ConvertWToSC: not supported");
}
