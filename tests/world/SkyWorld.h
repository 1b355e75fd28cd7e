// A sky test world over the effects' world (null device, render root, game
// tree, demo scripts): a planet-system model with a sky object, two suns (one
// with a sphere, one named in lower case) and a planet's placing object, the
// demo sky model and sky scripts, a game camera on the main viewport and an
// environment loaded from the model as the current one. Hooks and globals
// are put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "camera/CE_GameCamera.h"
#include "core/Core.h"
#include "models/CM_Writer.h"
#include "render/RE_Viewport.h"
#include "tests/fx/FXWorld.h"
#include "tools/cmtool/CMT_Models.h"
#include "tools/cmtool/CMT_Sky.h"
#include "world/WE_Environment.h"

namespace sky_test {

// The demo's length: the number of entries of any table, 0 for nil.
inline constexpr const char* kKeyedLength =
    "function length(t) if t == nil then return 0 end local n = 0 for _ in pairs(t) do n = n + 1 end return n end";

inline const D3DVECTOR kSunPosition{0, 60000, 0};
inline const D3DVECTOR kPlanetPosition{0, 30000, 0};
constexpr float kPlanetRadius = 5000.0f;

inline TEnvironmentClass* gCurrent = nullptr;

class SkyTest : public fx_test::FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    WE_InstallEnvironment();
    WE_GetCurrentEnvironment = [](TEnvironmentClass*& environment) {
      environment = gCurrent;
      return environment != nullptr;
    };
    gCurrent = nullptr;
    gStarSeed = 7;
    Lua().RunCommand(kScriptLengthCommand());
    Lua().RunFile(vesk_test::SourceDir() + "/data/Scripts/sky.lua");
    CMTreeClass sky;
    cmtool::MakeSkyDemo(sky);
    CMSaveTree(sky, Path("sky.cm"));
    Lua().RunCommand("mesh['test_sky'] = {path = " + LuaQuote(folder_) + ", name = 'sky', " +
                     "Stars = {maxstars = '200', maxbigstars = '20'}, DustParticles = {BaseColor = '80FF0000'}}");
    CMTreeClass giant;
    cmtool::MakeGiant(giant);
    CMSaveTree(giant, Path("giant.cm"));
    Lua().RunCommand("mesh['test_giant'] = {path = " + LuaQuote(folder_) + ", name = 'giant'}");
    WriteSystem("system.cm", "sky:test_sky");
    camera_.CreateCamera();
    gGameCamera = &camera_;
    camera_.Camera()->SetViewportSize(640, 480);
    gEngine->GetViewports()->SetViewportRect(0, {0, 0, 640, 480, 0.0f, 1.0f});
    gEngine->GetViewports()->SetViewportCamera(0, camera_.Camera());
  }
  void TearDown() override {
    DropEnvironment();
    gGameCamera = nullptr;
    FXTest::TearDown();
  }

  static std::string kScriptLengthCommand() { return kKeyedLength; }
  std::string Path(const std::string& file) const { return folder_ + "/" + file; }

  // A planet-system model: the sky object, the suns, the planet's place.
  void WriteSystem(const std::string& file, const std::string& skyName) {
    CMTreeClass system;
    system.sceneName = "system";
    system.sceneColor = 0xFF204060;
    GeomObjStruct sky = cmtool::MakeObject(skyName);
    cmtool::AddBox(sky, {-1, -1, -1}, {1, 1, 1});
    cmtool::FitBox(sky);
    system.geomObjects.push_back(sky);
    GeomObjStruct place = cmtool::MakeObject("giant_place");
    cmtool::AddBox(place, {-1, -1, -1}, {1, 1, 1});
    cmtool::FitBox(place);
    place.matrix = cmtool::Identity();
    for (int axis = 0; axis < 3; ++axis) place.matrix.m[axis][axis] = kPlanetRadius;
    place.matrix._41 = kPlanetPosition.x;
    place.matrix._42 = kPlanetPosition.y;
    place.matrix._43 = kPlanetPosition.z;
    system.geomObjects.push_back(place);
    system.lights.push_back({{"SUNLIGHT_01", "", ""}, kSunPosition, 0, {1.0f, 0.9f, 0.8f, 1.0f}, {}});
    system.lights.push_back({{"lamp", "", ""}, {0, 0, 0}, 0, {1, 1, 1, 1}, {}});
    system.lights.push_back({{"sunlight_02", "", ""}, {-50000, 0, 0}, 0, {0.2f, 0.2f, 0.4f, 1.0f}, {}});
    BoundingSphereStruct sphere;
    sphere.names = {"SUNLIGHT_01_mesh", "", ""};
    sphere.localCentre = sphere.worldCentre = kSunPosition;
    sphere.localRadius = sphere.worldRadius = 2000.0f;
    sphere.matrix = cmtool::Translation(kSunPosition);
    system.spheres.push_back(sphere);
    CMSaveTree(system, Path(file));
  }

  // An environment of the model under the root, made current.
  TEnvironmentClass* LoadEnvironment(const std::string& file = "system.cm") {
    auto* environment = TBaseRenderUnit::Create<TEnvironmentClass>(gEngine);
    environment->SetName("Environment");
    gEngine->AddChild(environment);  // first, so a failed load is cleaned up too
    gCurrent = environment;
    environment->LoadEnvironment(Path(file));
    return environment;
  }
  void DropEnvironment() {
    if (gCurrent) gCurrent->MarkDiscarded();
    gCurrent = nullptr;
    CleanUp();
  }
  // The root's direct children of a class.
  template <typename T>
  std::vector<T*> RootChildren() {
    std::vector<T*> found;
    if (const auto* children = gEngine->ChildsBRU())
      for (TBaseRenderUnit* child : *children)
        if (auto* unit = dynamic_cast<T*>(child); unit && !unit->_Is(BRU_DISCARDED)) found.push_back(unit);
    return found;
  }
  template <typename T>
  static std::vector<T*> Children(TBaseRenderUnit* parent) {
    std::vector<T*> found;
    if (const auto* children = parent->ChildsBRU())
      for (TBaseRenderUnit* child : *children)
        if (auto* unit = dynamic_cast<T*>(child)) found.push_back(unit);
    return found;
  }
  // Points the camera from `eye` at `target` and transforms the root's tree.
  void Look(const D3DVECTOR& eye, const D3DVECTOR& target) {
    CameraClass* camera = camera_.Camera();
    camera->SetPosition(eye);
    camera->SetTarget(target);
    camera->SetDeviceTransforms(false, nullptr, nullptr, kViewportNearPlane, kViewportFarPlane);
    gEngine->SmartTransform(nullptr);
  }

  TGameCamera camera_;
  vesk_test::RestoreGlobals<bool (*)(TEnvironmentClass*&), bool (*)(TBaseRenderUnit*&),
                            bool (*)(const TEnvironmentSet*&), bool (*)(int32_t, TSunLight&),
                            std::string (*)(TBaseRenderUnit*), uint32_t, TGameCamera*>
      restoreHooks_{WE_GetCurrentEnvironment, RE_GetEnvironment, RE_GetEnvironmentSet, RE_GetEnvironmentSun,
                    RE_GetSkyLuaMeshName,     gStarSeed,         gGameCamera};
};

// The fatal text the call reports, "" when it reports none.
inline std::string FatalText(const std::function<void()>& call) {
  try {
    call();
  } catch (const vesk_test::ReportedFatal& fatal) {
    return fatal.what();
  }
  return {};
}

}  // namespace sky_test
