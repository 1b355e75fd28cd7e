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
  RecordingUnit* unit(TBaseRenderUnit* parent, const std::string& name, int16_t group, uint64_t flags) {
    auto* created = TBaseRenderUnit::Create<RecordingUnit>(parent);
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
