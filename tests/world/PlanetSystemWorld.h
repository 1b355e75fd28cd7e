// A planet-system test world over the effects' world (null device, render
// root, game tree, demo scripts, effect pools): small model files of a
// planet system and of two locations written into the test's folder, a
// particle template "fx_fog" for fogs, and the game environment emptied
// again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "game/ge_Env.h"
#include "game/ge_GameObject.h"
#include "game/ge_Mesh.h"
#include "models/CM_Writer.h"
#include "tests/fx/FXWorld.h"
#include "tools/cmtool/CMT_Models.h"
#include "world/WE_PlanetSystem.h"

namespace world_test {

inline CMHelperStruct Helper(const std::string& name, const D3DVECTOR& at) {
  return {{name, "", ""}, at, cmtool::Translation(at), {}};
}

inline BoundingSphereStruct Sphere(const std::string& name, const D3DVECTOR& at, float radius) {
  BoundingSphereStruct sphere;
  sphere.names = {name, "", ""};
  sphere.localCentre = at;
  sphere.worldCentre = at;
  sphere.localRadius = radius;
  sphere.worldRadius = radius;
  sphere.matrix = cmtool::Translation(at);
  return sphere;
}

class PlanetSystemTest : public fx_test::FXTest {
 protected:
  void SetUp() override {
    FXTest::SetUp();
    CMTreeClass system;
    system.sceneName = "system";
    system.helpers = {Helper("loc_a", {100, 0, 0}), Helper("fog_hidden", {0, 0, 0}), Helper("spawn", {0, 50, 0})};
    system.spheres = {Sphere("zone", {0, 0, 0}, 40.4f)};
    CMSaveTree(system, Path("system.cm"));
    CMTreeClass location;
    location.sceneName = "location";
    location.helpers = {Helper("dock", {10, 0, 0})};
    location.spheres = {Sphere("fog:fx_fog01", {0, 5, 0}, 30.0f), Sphere("FoG:fx_fog02", {0, -5, 0}, 20.0f)};
    CMSaveTree(location, Path("nebula.cm"));
    CMTreeClass plain;
    plain.sceneName = "plain";
    plain.helpers = {Helper("pad", {1, 2, 3})};
    CMSaveTree(plain, Path("plain.cm"));
    AddFx("fx_fog", "{type = 'particle', id = 'fx_fog'}");
    FXLoadTemplates();
    // The ships' lamps and hum find the world's stand-ins again.
    for (const char* name : kStandIns) gFXTemplates.push_back(world_->Template(name));
  }
  void TearDown() override {
    env->Clear();
    CleanUp();
    std::erase_if(gFXTemplates, [this](TBaseRenderUnit* unit) {
      for (const char* name : kStandIns)
        if (unit == world_->Template(name)) return true;
      return false;
    });
    FXTest::TearDown();
  }

  static constexpr const char* kStandIns[] = {"fx_hum", "fx_defect", "cockpit", "fx_simple_lamp"};

  std::string Path(const std::string& file) const { return folder_ + "/" + file; }
  // The planet system of "system.cm", made current.
  WEPlanetSystemClass* System() {
    env->CreatePlanetSystem(Path("system.cm"));
    WEPlanetSystemClass* system = nullptr;
    env->GetPlanetSystem(system);
    return system;
  }
  // A ship object in "obj" wearing the entry (the test's ship by default), without units yet.
  TGameObject* Object(const std::string& name, const std::string& meshId = "testship") {
    if (meshId == "testship") world_->AddShipMesh("testship");
    auto* object = dynamic_cast<TGameObject*>(CreateGameObject("TGameObject", name, gGameObjects));
    object->Spacemodel()->stringUpdate(meshId);
    object->Mesh()->stringUpdate(meshId);
    return object;
  }
  // A location of the file, a child of the planet system.
  WELocationClass* Location(WEPlanetSystemClass* system, const std::string& file) {
    auto* location = TBaseRenderUnit::Create<WELocationClass>(system);
    location->Load(Path(file));
    system->AddChild(location);
    return location;
  }
};

// The fatal text the call reports, "" when it reports none.
inline std::string FatalOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const vesk_test::ReportedFatal& fatal) {
    return fatal.what();
  }
  return {};
}

}  // namespace world_test
