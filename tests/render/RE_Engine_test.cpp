#include "render/RE_Engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Core.h"
#include "core/Geometry.h"
#include "core/ObjManager.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Capture.h"
#include "render/RE_Counters.h"
#include "render/RE_RenderManagers.h"
#include "tests/render/RE_EngineFixture.h"
#include "tests/support/D3DTestSupport.h"
#include "tests/support/Devices.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

std::vector<std::string> gJournal;

// Writes its drawing and its state restore into the journal.
class RecordingUnit : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<RecordingUnit>; }
  void RenderSelf() override { gJournal.push_back(GetName()); }
  void RestoreRenderStates() override { gJournal.push_back("~" + GetName()); }
};

// A render root on a null device, with a planet-system environment.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device_.Result(), S_OK);
    device_.Install();
    gPresentParameters = vesk_test::WindowedPresentParameters(32, 24, nullptr, D3DFMT_D24S8);
    RE_CreateCounters();
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    gEngine->CreateDrawObjects();
    vesk_test::SetEnvironment(true);
    gJournal.clear();
  }
  void TearDown() override {
    vesk_test::SetEnvironment(false);
    if (gEngine) vesk_test::FreeEngine();
  }
  // A child of `parent` named `name` in render group `group` with the flags.
  template <typename T = RecordingUnit>
  T* unit(TBaseRenderUnit* parent, const std::string& name, int16_t group, uint64_t flags) {
    auto* created = TBaseRenderUnit::Create<T>(parent);
    created->SetName(name);
    created->SetRenderGroup(group);
    created->_Set(flags);
    parent->AddChild(created);
    return created;
  }

  vesk_test::NullDevice device_{32, 24};
  vesk_test::RestoreGlobals<D3DPRESENT_PARAMETERS> restore_{gPresentParameters};
  vesk_test::ErrorCapture errors_;
};

}  // namespace

TEST_F(EngineTest, RenderListRunsGroupOneBeforeZeroAndOpaqueBeforeBlend) {
  RecordingUnit* a = unit(gEngine, "a", 0, BRU_OPAQUE);
  unit(a, "a1", 0, BRU_BLEND);
  unit(a, "a2", 0, BRU_OPAQUE);
  unit(gEngine, "b", 1, BRU_BLEND);
  RecordingUnit* c = unit(gEngine, "c", 1, BRU_OPAQUE);
  unit(c, "c1", 0, BRU_OPAQUE);
  RecordingUnit* d = unit(gEngine, "d", 0, 0);  // neither pass: its children still are queued
  unit(d, "d1", 0, BRU_OPAQUE);
  unit(gEngine, "e", 0, BRU_OPAQUE | BRU_BLEND);  // skipped in both passes
  unit(gEngine, "f", 2, BRU_OPAQUE);              // viewport previews draw themselves
  unit(gEngine, "g", 0, BRU_OPAQUE)->MarkDiscarded();

  gEngine->Render();
  EXPECT_EQ(gJournal, (std::vector<std::string>{"c", "~c", "b", "~b", "a", "a2", "~a2", "~a", "c1", "~c1", "d1", "~d1",
                                                "a1", "~a1"}));
  EXPECT_TRUE(gEngine->GetRenderList().empty());

  // Without an environment nothing of the tree is queued.
  gJournal.clear();
  vesk_test::SetEnvironment(false);
  gEngine->Render();
  EXPECT_TRUE(gJournal.empty());
  EXPECT_FALSE(gEngine->HasEnvironment());
}

// Keeps the render list's slots as its drawing finds them.
class ListWatchingUnit : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<ListWatchingUnit>; }
  void RenderSelf() override { seen = gEngine->GetRenderList(); }
  std::vector<ManagedObjectClass*> seen;
};

TEST_F(EngineTest, RenderListSlotsAllGoBackAndTheNextFrameTakesTheSameInOrder) {
  auto* watcher = TBaseRenderUnit::Create<ListWatchingUnit>(gEngine);
  watcher->_Set(BRU_OPAQUE);
  gEngine->AddChild(watcher);
  RecordingUnit* a = unit(gEngine, "a", 0, BRU_OPAQUE);
  unit(a, "a1", 0, BRU_BLEND);
  unit(gEngine, "b", 1, BRU_OPAQUE);
  ManagedObjectClass* held = nullptr;
  gEngine->GetRenderListUnit(held);
  ObjManagerClass* pool = held->Pool();
  held->Release();

  gEngine->Render();
  const std::vector<ManagedObjectClass*> first = watcher->seen;
  ASSERT_EQ(first.size(), 8u);
  EXPECT_EQ(pool->GetCount(), 0);
  gEngine->Render();
  EXPECT_EQ(watcher->seen, first);
  EXPECT_EQ(pool->GetCount(), 0);

  // A slot taken outside the list stays taken through the frame.
  gEngine->GetRenderListUnit(held);
  gEngine->Render();
  ASSERT_EQ(pool->GetCount(), 1);
  EXPECT_EQ(pool->SlotAt(pool->EntryAt(0)), held);
  EXPECT_EQ(std::count(watcher->seen.begin(), watcher->seen.end(), held), 0);
  held->Release();
  EXPECT_EQ(pool->GetCount(), 0);
  EXPECT_EQ(gJournal.size(), 18u);
}

namespace {

int gWalkAsks = 0;  // GetRenderWalk asked of a WalkedUnit

// A unit of each way the root's walk treats units: queued by the walk, its
// children only, or its own RenderInList for every list or for its group's
// blend list alone (as particles and lamps, which draw nowhere else). The
// own ones queue themselves in the lists their flags and group allow.
template <TBaseRenderUnit::RenderWalk kWalk>
class WalkedUnit : public RecordingUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<WalkedUnit>; }
  RenderWalk GetRenderWalk() const override {
    ++gWalkAsks;
    return kWalk;
  }
  void RenderInList(int16_t group, int32_t pass) override {
    if (kWalk == RenderWalk::ChildrenOnly) {
      ForEachChild([group, pass](TBaseRenderUnit* child) { child->RenderInList(group, pass); });
      return;
    }
    if (kWalk == RenderWalk::OwnBlend && pass != RENDER_PASS_BLEND) return;
    if (GetRenderGroup() != group || IsSkippedInPass(pass)) return;
    GetRenderRootLink()->QueueRenderEntry(this, RL_RENDER);
    GetRenderRootLink()->QueueRenderEntry(this, RL_RESTORESTATES);
  }
};
using ChildrenOnlyUnit = WalkedUnit<TBaseRenderUnit::RenderWalk::ChildrenOnly>;
using OwnUnit = WalkedUnit<TBaseRenderUnit::RenderWalk::Own>;
using OwnBlendUnit = WalkedUnit<TBaseRenderUnit::RenderWalk::OwnBlend>;

}  // namespace

// The root's one walk fills its four lists as four plain walks of the tree
// would, one list after the other, while it passes over subtrees that hold
// no unit of a pass and no unit queueing itself.
TEST_F(EngineTest, OneWalkQueuesWhatAPlainWalkOfEachListQueues) {
  RecordingUnit* ship = unit(gEngine, "ship", 0, BRU_OPAQUE);
  auto* helpers = unit<ChildrenOnlyUnit>(ship, "helpers", 0, 0);
  unit<ChildrenOnlyUnit>(helpers, "helper", 0, 0);  // passed over
  unit(unit<ChildrenOnlyUnit>(helpers, "gunSlot", 0, 0), "gun", 0, BRU_OPAQUE);
  unit<OwnBlendUnit>(ship, "lamp", 0, BRU_BLEND);
  unit<OwnBlendUnit>(ship, "skyLamp", 1, BRU_BLEND);
  unit<OwnUnit>(ship, "ownOpaque", 0, BRU_OPAQUE);
  unit<OwnUnit>(gEngine, "ownBare", 0, 0);  // queues nothing, yet is asked
  RecordingUnit* bare = unit(gEngine, "bare", 0, 0);
  RecordingUnit* deep = unit(unit(bare, "bare1", 0, 0), "bare2", 0, 0);
  auto* passedOver = unit<ChildrenOnlyUnit>(bare, "passedOver", 0, 0);
  unit(gEngine, "sky", 1, BRU_BLEND);
  RecordingUnit* later = unit(gEngine, "later", 0, 0);
  RecordingUnit* laterChild = unit(later, "laterChild", 0, 0);
  unit(gEngine, "gone", 0, BRU_OPAQUE)->MarkDiscarded();
  RecordingUnit* cleared = unit(gEngine, "cleared", 1, BRU_OPAQUE);
  unit(cleared, "clearedChild", 1, BRU_BLEND);

  gEngine->Render();  // the frame learns that there is an environment
  const auto plainWalk = [] {
    gJournal.clear();
    for (const auto& [group, pass] : {std::pair{1, RENDER_PASS_OPAQUE}, std::pair{1, RENDER_PASS_BLEND},
                                      std::pair{0, RENDER_PASS_OPAQUE}, std::pair{0, RENDER_PASS_BLEND}})
      gEngine->RenderInList(static_cast<int16_t>(group), pass);
    gEngine->ExecuteRenderList();
    return gJournal;
  };
  // Walked units asked at each step: the bare subtree's joins as a unit
  // queueing itself is listed below it.
  constexpr int kAsked[] = {6, 6, 8};
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    const std::vector<std::string> plain = plainWalk();
    gJournal.clear();
    gWalkAsks = 0;
    gEngine->Render();
    EXPECT_EQ(gJournal, plain);
    ASSERT_TRUE(TBaseRenderUnit::TreeFlagsKept());
    EXPECT_EQ(gWalkAsks, kAsked[step]);
    if (step == 0) {
      // Flags gained deep in a passed-over subtree bring it back into the walk.
      deep->_Set(BRU_BLEND);
      laterChild->_Set(BRU_OPAQUE);
      later->SetRenderGroup(1);
      later->_Set(BRU_OPAQUE);
      cleared->_Clear(BRU_OPAQUE);
    } else if (step == 1) {
      unit<OwnUnit>(passedOver, "ownLate", 0, BRU_OPAQUE);
    }
  }
  EXPECT_EQ(plainWalk(), (std::vector<std::string>{"later",    "~later",       "skyLamp",       "~skyLamp", "sky",
                                                   "~sky",     "clearedChild", "~clearedChild", "ship",     "gun",
                                                   "~gun",     "ownOpaque",    "~ownOpaque",    "~ship",    "ownLate",
                                                   "~ownLate", "laterChild",   "~laterChild",   "lamp",     "~lamp",
                                                   "bare2",    "~bare2"}));
}

TEST_F(EngineTest, FrameClearsDrawsAndCleansDiscardedUnitsAway) {
  unit(gEngine, "kept", 0, BRU_OPAQUE);
  unit(gEngine, "gone", 0, BRU_OPAQUE)->MarkDiscarded();
  size_t children = gEngine->ChildsBRU()->size();
  D3D9ClearCallLog(gD3DDevice);

  gEngine->BeginScene();
  gEngine->BeginScene();  // once per frame
  gEngine->RenderFrame();
  gEngine->EndScene();
  gEngine->EndScene();  // nothing begun
  gEngine->Present();

  const std::vector<std::string>& calls = D3D9CallLog(gD3DDevice);
  std::vector<std::string> bracket;
  for (const std::string& call : calls)
    if (call.rfind("BeginScene", 0) == 0 || call.rfind("EndScene", 0) == 0 || call.rfind("Clear", 0) == 0 ||
        call.rfind("Present", 0) == 0)
      bracket.push_back(call.substr(0, call.find('(')));
  EXPECT_EQ(bracket, (std::vector<std::string>{"BeginScene", "Clear", "Clear", "EndScene", "Present"}));
  EXPECT_NE(
      std::find_if(calls.begin(), calls.end(),
                   [](const std::string& call) { return call.find(std::to_string(0x000D1A26)) != std::string::npos; }),
      calls.end());
  EXPECT_EQ(gJournal, (std::vector<std::string>{"kept", "~kept"}));
  EXPECT_EQ(gEngine->ChildsBRU()->size(), children - 1);
  EXPECT_EQ(gEngine->EngineFlags() & ENGINE_SCENE_BEGUN, 0u);
}

TEST_F(EngineTest, RootIsTheNamedTreeRootWithTheDeviceViewport) {
  EXPECT_EQ(gEngine->GetName(), "3DEngine");
  EXPECT_TRUE(gEngine->_Is(BRU_ROOT));
  EXPECT_EQ(gEngine->GetRoot(), gEngine);
  const D3DVIEWPORT9* rect = gEngine->GetViewportRect(gEngine->GetMainViewportIndex());
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->Width, 32u);
  EXPECT_EQ(rect->Height, 24u);
  EXPECT_EQ(gEngine->GetViewportRect(7), nullptr);
  EXPECT_NE(errors_.ReadLog("log.txt").find("RENDER ENGINE: CreateDrawObjects: "), std::string::npos);
  gEngine->Tick(16.0f);
  gEngine->Tick(4.0f);
  EXPECT_EQ(gEngine->GetFrameTime(), 4.0f);
  EXPECT_EQ(gEngine->GetTotalTime(), 20.0f);
}

TEST_F(EngineTest, CaptureFrameSavesTheNextPresentedFrame) {
  std::string folder = vesk_test::MakeTempFolder();
  std::map<std::string, std::string> settings = {
      {"capture_fps", "10"}, {"capture_num_devices", "1"}, {"capture_path_0", "c_"}, {"capture_init", "0"}};
  CaptureClass::RootSettings = [&](const std::string& key) { return settings[key]; };
  gEngine->CaptureFrame();
  ASSERT_NE(gEngine->GetCapture(), nullptr);
  gEngine->GetCapture()->ScreenshotFolder = folder + "/screenshots";
  EXPECT_TRUE(gEngine->FrameCopying());
  gEngine->BeginScene();
  gEngine->RenderFrame();
  gEngine->EndScene();
  gEngine->Present();
  // "capture_init" 0: copying goes off again after the screenshot.
  EXPECT_FALSE(gEngine->FrameCopying());
  size_t shots = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder + "/screenshots")) {
    std::string bmp;
    ASSERT_TRUE(platform::ReadWholeFile(entry.path().string(), bmp));
    EXPECT_EQ(bmp.size(), 54u + 24 * 96);
    ++shots;
  }
  EXPECT_EQ(shots, 1u);
  CaptureClass::RootSettings = CaptureClass::ScriptSetting;
  std::filesystem::remove_all(folder);
}

TEST_F(EngineTest, CaptureScriptFunctionsStartAndStopThroughTheRoot) {
  std::string folder = vesk_test::MakeTempFolder();
  std::map<std::string, std::string> settings = {
      {"capture_fps", "10"}, {"capture_num_devices", "1"}, {"capture_path_0", folder + "/c_"}, {"capture_init", "1"}};
  CaptureClass::RootSettings = [&](const std::string& key) { return settings[key]; };
  engine_Zk1(nullptr);
  ASSERT_NE(gEngine->GetCapture(), nullptr);
  EXPECT_TRUE(gEngine->GetCapture()->IsCapturing());
  EXPECT_TRUE(gEngine->FrameCopying());
  EXPECT_TRUE(std::filesystem::is_directory(gEngine->GetCapture()->RunFolder(0)));
  engine_Zk2(nullptr);
  EXPECT_FALSE(gEngine->GetCapture()->IsCapturing());
  EXPECT_FALSE(gEngine->FrameCopying());
  CaptureClass::RootSettings = CaptureClass::ScriptSetting;
  std::filesystem::remove_all(folder);
}

// The cursor's pick ray is built with the projection the device draws with,
// which the render core's start-up hands to the core.
TEST(EngineStartUp, ScreenRaysUseTheDeviceProjection) {
  vesk_test::ErrorCapture errors;
  vesk_test::RestoreGlobals restore(gConfig, gPresentParameters);
  const bool wasHeadless = platform::IsHeadless();
  const bool hadTickManager = gBRUTickMan != nullptr;
  platform::SetHeadless(true);
  SetDefaultConfig(gConfig);
  gConfig.depthFormat = D3DFMT_D16;
  RE_EngineCoreRender()->Initialize(nullptr);
  ASSERT_NE(gD3DDevice, nullptr);
  D3DXMATRIX projection;
  D3DXMatrixPerspectiveFovLH(&projection, 1.0f, -4.0f / 3.0f, 1.0f, 1000.0f);
  gD3DDevice->SetTransform(D3DTS_PROJECTION, &projection);
  const D3DXVECTOR3 eye(1.0f, 2.0f, 3.0f), direction(1.0f, 0.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
  D3DXVECTOR3 ray, expected;
  ScreenPointToRay(ray, eye, direction, up, 100.0f, 200.0f);
  ScreenPointToRay(expected, eye, direction, up, 100.0f, 200.0f, projection);
  EXPECT_NEAR(ray.x, expected.x, 1.0f);
  EXPECT_NEAR(ray.y, expected.y, 1.0f);
  EXPECT_NEAR(ray.z, expected.z, 1.0f);
  EXPECT_EQ(errors.ReadLog("errlog.txt").find("no device projection"), std::string::npos);
  SetDeviceProjection(nullptr);
  vesk_test::FreeEngineAndDevice();
  if (!hadTickManager) {
    gBRUTickMan->Free();
    gDestroyManager->Process();
    gBRUTickMan = nullptr;
  }
  RE_ClearTextureCache();
  RE_ForgetStreamCache();
  platform::SetHeadless(wasHeadless);
}
