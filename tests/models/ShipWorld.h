// A world for building ships on the null device, shared by the ship tests and
// benchmarks: the render root, the game's material and mesh scripts over a
// fresh game-object tree, the model units' makers, an environment with a
// ship colour and a sky, the effect templates "fx_hum", "fx_defect",
// "cockpit" (named like a helper of the fighter) and the lamps' sprite
// "fx_simple_lamp", and a sound engine that can be switched on. The test's ship model and ring are written into a
// folder of its own. Everything is put back when the world goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/ge_global.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"
#include "models/CM_BSphere.h"
#include "models/CM_CollDetect.h"
#include "models/CM_GameOps.h"
#include "models/CM_Helpers.h"
#include "models/CM_LuaAdapter.h"
#include "models/CM_PhysicOps.h"
#include "models/CM_Ship.h"
#include "models/CM_TreeManager.h"
#include "models/CM_Writer.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Components.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_FXTemplates.h"
#include "render/RE_TextureManager.h"
#include "sound/SE_SoundGag.h"
#include "tests/support/Devices.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"
#include "tools/cmtool/CMT_Models.h"

namespace ship_test {

// Sound that reports itself on.
class EnabledSound : public TSoundGag {
 public:
  bool IsEnabled() override { return true; }
};

// The environment every build reads.
inline const D3DCOLORVALUE kShipColour{0.25f, 0.5f, 0.75f, 1.0f};
inline constexpr D3DCOLOR kAmbient = 0x00406080;
inline const char* const kSkyMeshId = "sky_test";

struct FogRequest {
  TBaseRenderUnit* unit;
  std::string meshId;
  std::string key;
};
inline std::vector<FogRequest> gFogRequests;

// The demo fighter with a ring mount and ray slots; a ring model and
// two gun models.
inline void WriteShipModels(const std::string& folder) {
  CMTreeClass ship;
  cmtool::MakeFighter(ship);
  for (const char* name : {"ring_mount", "mesh:laser01", "MESH:laser02", "mesh:beam"}) {
    GeomObjStruct mount = cmtool::MakeObject(name);
    cmtool::AddBox(mount, {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f});
    cmtool::FitBox(mount);
    mount.matrix = cmtool::Translation({-1.0f, 0.0f, 1.5f});
    ship.geomObjects.push_back(mount);
  }
  CMSaveTree(ship, folder + "/ship.cm");
  CMTreeClass ring;
  cmtool::MakeRing(ring);
  CMSaveTree(ring, folder + "/ring.cm");
  CMTreeClass gun;
  gun.sceneName = "laser";
  GeomObjStruct cannon = cmtool::MakeObject("cannon");
  cmtool::AddBox(cannon, {0, -0.1f, -0.1f}, {2, 0.1f, 0.1f});
  cmtool::FitBox(cannon);
  gun.geomObjects.push_back(cannon);
  gun.helpers.push_back({{"weapon", "", ""}, {2, 0, 0}, cmtool::Translation({2, 0, 0}), {}});
  CMSaveTree(gun, folder + "/laser.cm");
  CMSaveTree(gun, folder + "/beam.cm");
}

class ShipWorld {
 public:
  // sourceDir: the repository (its data folder gives textures and scripts).
  ShipWorld(const std::string& sourceDir, const std::string& folder)
      : folder_(folder),
        restoreMakers_(gRenderUnitMakers, gCollisionLinks, gFXTemplates, gDataPath, gLuaMachine),
        restoreHooks_(RE_GetEnvironment, RE_GetEnvironmentSet, RE_GetSkyLuaMeshName, RE_LoadUnitFog) {
    device_.Install();
    RE_ResetStateCache();
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
    RE_SetPixelShader(nullptr);
    gBuffersManager = new BuffersManagerClass(2000, 1000);
    gDataPath = sourceDir + "/data/";
    RE_CreateTextureManager();

    lua_.Open();
    gLuaMachine = &lua_;
    lua_.RunCommand("function log(v) end");
    lua_.RunCommand(vesk_test::kScriptLengthFunction);
    lua_.RunFile(sourceDir + "/data/Scripts/materials.lua");
    lua_.RunFile(sourceDir + "/data/Scripts/mesh.lua");
    lua_.RunCommand("gunmodel = gunmodel or {} gunmodel.laser = {mesh = 'laser'} gunmodel.beam = {mesh = 'beam'}");
    AddMesh("laser", "{path = " + LuaQuote(folder) + ", name = 'laser'}");
    AddMesh("beam", "{path = " + LuaQuote(folder) + ", name = 'beam'}");
    AddMesh("ring", "{path = " + LuaQuote(folder) + ", name = 'ring'}");
    goman = new TObjManagersManager();
    CreateGlobalObjects();
    CreateGameVars();

    CM_InstallHelpers();
    CM_InstallGameOps();
    CM_InstallLuaAdapter();
    CM_InstallShips();
    RegisterBSphereMakers();
    RegisterPhysicOpsMaker();
    RE_InstallComponentMakers();

    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    RE_GetEnvironment = [](TBaseRenderUnit*& unit) {
      unit = gEngine;
      return unit != nullptr;
    };
    RE_GetEnvironmentSet = [](const TEnvironmentSet*& set) {
      static const TEnvironmentSet settings = [] {
        TEnvironmentSet made;
        made.SceneColorARGB = kAmbient;
        made.ModelEmissive = kShipColour;
        return made;
      }();
      set = &settings;
      return true;
    };
    RE_GetSkyLuaMeshName = [](TBaseRenderUnit*) { return std::string(kSkyMeshId); };
    gFogRequests.clear();
    RE_LoadUnitFog = [](TBaseRenderUnit* unit, const std::string& meshId, const std::string& key) {
      gFogRequests.push_back({unit, meshId, key});
    };
    for (const char* name : {"fx_hum", "fx_defect", "cockpit", "fx_simple_lamp"}) {
      TBaseRenderUnit* fxTemplate = TBaseRenderUnit::Create(nullptr);
      fxTemplate->SetName(name);
      templates_.push_back(fxTemplate);
      gFXTemplates.push_back(fxTemplate);
    }
    WriteShipModels(folder);
    previousSound_ = std::move(gSoundEngine);
    SetSound(true);
  }

  ~ShipWorld() {
    gSoundEngine = std::move(previousSound_);
    for (TBaseRenderUnit* fxTemplate : templates_) {
      fxTemplate->DiscardBRU();
      fxTemplate->Free();
    }
    if (gEngine) {
      gEngine->DiscardBRU();
      gEngine->Free();
    }
    gDestroyManager->Process();
    FreeGlobalObjects();
    delete goman;
    goman = nullptr;
    gDestroyManager->Process();
    // Every holder lets go, so the next world reads its models again.
    for (CMTreeClassManageStruct record : std::vector(gCMTreeManager->Records()))
      for (int holders = record.cmtree->holders; holders > 0; --holders) record.cmtree->Destroy();
    if (gTextureManager) gTextureManager->Free();
    delete gBuffersManager;
    gBuffersManager = nullptr;
    RE_ClearTextureCache();
    RE_ForgetStreamCache();
  }

  ShipWorld(const ShipWorld&) = delete;
  ShipWorld& operator=(const ShipWorld&) = delete;

  void SetSound(bool on) {
    if (on)
      gSoundEngine = std::make_unique<EnabledSound>();
    else
      gSoundEngine = std::make_unique<TSoundGag>();
  }

  // mesh[id] = table (Lua text).
  void AddMesh(const std::string& id, const std::string& table) {
    lua_.RunCommand("mesh[" + LuaQuote(id) + "] = " + table);
  }
  // An entry of the test's ship model with the given further fields (Lua text).
  void AddShipMesh(const std::string& id, const std::string& fields = "") {
    AddMesh(id, "{path = " + LuaQuote(folder_) + ", name = 'ship'" + (fields.empty() ? "" : ", " + fields) + "}");
  }

  // A ship under the root (not its child), built from the entry.
  ShipClass* Build(const std::string& meshId, ShipConfigClass* config = nullptr) {
    auto* ship = TBaseRenderUnit::Create<ShipClass>(gEngine);
    ship->LoadModel(meshId, meshId + "_unit", config);
    return ship;
  }

  TBaseRenderUnit* Template(const std::string& name) const {
    for (TBaseRenderUnit* fxTemplate : templates_)
      if (fxTemplate->Name() == name) return fxTemplate;
    return nullptr;
  }

  TLuaMachine& Lua() { return lua_; }
  vesk_test::NullDevice& Device() { return device_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  vesk_test::NullDevice device_{64, 64, D3DFMT_D24S8};
  vesk_test::RestoreGlobals<RenderUnitMakers, CollisionLinks, std::vector<TBaseRenderUnit*>, std::string, TLuaMachine*>
      restoreMakers_;
  vesk_test::RestoreGlobals<bool (*)(TBaseRenderUnit*&), bool (*)(const TEnvironmentSet*&),
                            std::string (*)(TBaseRenderUnit*),
                            void (*)(TBaseRenderUnit*, const std::string&, const std::string&)>
      restoreHooks_;
  TLuaMachine lua_;
  std::vector<TBaseRenderUnit*> templates_;
  std::unique_ptr<ISoundEngine> previousSound_;
};

// Discards a unit's tree and frees it at once.
struct UnitDeleter {
  void operator()(TBaseRenderUnit* unit) const {
    if (unit->DiscardBRU()) unit->Free();
    gDestroyManager->Process();
  }
};
template <typename T>
using UnitPtr = std::unique_ptr<T, UnitDeleter>;

}  // namespace ship_test
