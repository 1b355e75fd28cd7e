// The effects' test world: the ship world of the model tests (null device,
// render root, game tree, demo scripts, ship models) with its stand-in
// templates taken out, the effect pools, the demo effect table and, when
// asked, its templates loaded. Everything is put back when it goes.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ge_ini.h"
#include "fx/FX_Base.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Particle.h"
#include "fx/FX_Pools.h"
#include "fx/FX_Templates.h"
#include "tests/models/ShipWorld.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace fx_test {

// The demo scripts' sorted listing of the fx ids.
inline constexpr const char* kGameTable =
    "function GetGameTable(name) if name ~= 'fx' then return '' end "
    "local ids = {} for id in pairs(fx) do table.insert(ids, id) end table.sort(ids) "
    "local text = '' for i = 1, table.getn(ids) do text = text .. ids[i] .. '^' end return text end";

// The scene tick of a unit (effects have an updater step of the same name).
inline void TickUnit(TBaseRenderUnit* unit, float dt) {
  unit->Tick(dt);
}

class FXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDestroyManager->Process();
    folder_ = vesk_test::MakeTempFolder();
    world_ = std::make_unique<ship_test::ShipWorld>(vesk_test::SourceDir(), folder_);
    gFXTemplates.clear();  // the world's stand-ins stay the world's
    gFXJetTemplates.clear();
    FX_CreateBRUMan();
    Lua().RunCommand(kGameTable);
    Lua().RunCommand("fx = {}");
  }
  void TearDown() override {
    FreeTemplates();
    world_.reset();
    FX_FreeBRUMan();
    gDestroyManager->Process();
  }

  TLuaMachine& Lua() { return world_->Lua(); }
  void LoadDemoEffects() {
    Lua().RunFile(vesk_test::SourceDir() + "/data/fx/effects.lua");
    FXLoadTemplates();
  }
  // fx[id] = table (Lua text).
  void AddFx(const std::string& id, const std::string& table) {
    Lua().RunCommand("fx[" + LuaQuote(id) + "] = " + table);
  }
  void SetIni(const std::string& name, const std::string& value) { gGameIniTable->GetObj(name)->stringUpdate(value); }
  TBaseRenderUnit* Hex(const std::string& id) {
    int32_t handle = 0;
    if (!TryTextToInt(FXLuaText("fx", id, "hex"), handle)) return nullptr;
    return HandleTo<TBaseRenderUnit>(static_cast<uint32_t>(handle));
  }
  static std::string HandleText(TEngineObject* object) { return IntToText(object ? object->Handle() : 0); }
  // Templates go: pooled ones back to their pool (freed with it), the others freed.
  void FreeTemplates() {
    for (TBaseRenderUnit* fxTemplate : gFXTemplates)
      if (fxTemplate && fxTemplate->DiscardBRU()) fxTemplate->Free();
    gFXTemplates.clear();
    gFXJetTemplates.clear();
  }
  // One frame's clean-up of the root's discarded units.
  void CleanUp() {
    gEngine->CleanAndRemoveZeroElementsFromChildsBRUList();
    gEngine->PackChildLists();
    gDestroyManager->Process();
  }

  vesk_test::ErrorCapture errors_;
  vesk_test::RestoreGlobals<std::vector<TBaseRenderUnit*>> restoreJets_{gFXJetTemplates};
  std::string folder_;
  std::unique_ptr<ship_test::ShipWorld> world_;
};

}  // namespace fx_test
