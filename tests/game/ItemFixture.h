// The scene objects' world with the demo's item scripts: items made by
// CreateItem with units of their own (no model files), slots whose helper
// units are given (no model to attach them from), and one stand-in effect
// template behind every fx name the weapons use. A stand-in copy answers
// the collision like a bullet effect after a hit.
#pragma once

#include <iostream>
#include <string>
#include <vector>

#include "core/ge_linker.h"
#include "game/ge_Item.h"
#include "game/ge_Rocket.h"
#include "models/CM_CollisionInfo.h"
#include "render/RE_FXTemplates.h"
#include "tests/game/SceneFixture.h"

namespace item_test {

// An effect stand-in: copies are of its class; it answers the collision.
class StandInEffect : public TBaseRenderUnit, public IBRUCollisionInfo {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<StandInEffect>; }
  void GetCollisionPoint(D3DVECTOR& out) override { out = D3DVECTOR{0.0f, 0.0f, 0.0f}; }
  bool GetOtherBRU(TBaseRenderUnit*& out) override {
    out = nullptr;
    return false;
  }
  void GetCollisionVector(D3DVECTOR& out) override { out = D3DVECTOR{0.0f, 0.0f, 1.0f}; }
};

class ItemTest : public scene_test::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    machine_.RunFile(vesk_test::SourceDir() + "/data/Scripts/items.lua");
    for (const char* name :
         {"fx_gun", "fx_hit_sparks", "fx_laser_bolt", "fx_laser_flash", "fx_laser_red", "fx_explosion",
          "fx_explosion_flash", "fx_explosion_shock", "fx_explosion_sparks", "fx_explosion_debris",
          "fx_explosion_smoke", "fx_defect", "fx_defect_hull", "fx_smoke_trail"}) {
      auto* stand = TBaseRenderUnit::Create<StandInEffect>(nullptr);
      stand->SetName(name);
      gFXTemplates.push_back(stand);
      templates_.push_back(stand);
      Run(std::string("fx['") + name + "'] = {hex = '" + HandleText(stand) + "'}");
    }
    Run("logged = {}");
    // Rockets get a unit of radius 1 at their barrel, as the world would place them.
    placing = this;
    gRocketPlacement = [](TBaseGameSceneObject* rocket) {
      auto* shot = dynamic_cast<IGameShotObject*>(rocket);
      D3DVECTOR at{};
      if (TBaseRenderUnit* gun = shot ? shot->GetGun() : nullptr) gun->GetPosition(at);
      rocket->SetBRUHex(placing->Unit(at.x, at.y, at.z, 1.0f));
    };
  }
  void TearDown() override {
    if (HasFailure())
      for (const std::string& message : capture_.Messages()) std::cerr << "reported: " << message << "\n";
    // Bullets waiting or flying have no parent in the tree: they go back to
    // their pool, with the damage they carry, before the tree goes.
    std::vector<TBaseGameObject*> live;
    if (TDynamicObjManager* bullets = goman->GetManager("TGameObjectBullet")) {
      std::unique_ptr<ObjManagerIteratorClass> cursor;
      bullets->Pool()->GetIterator(cursor);
      ManagedObjectClass* slot = nullptr;
      while (bullets->Pool()->Next(cursor, slot))
        if (auto* object = static_cast<TBaseGameObject*>(slot->GetDataObject()); object && !object->IsDeleted())
          live.push_back(object);
    }
    for (TBaseGameObject* object : live) object->Delete();
    // Frames until nothing waits for its creation pass: entries made under
    // "mesh" (which goes after the per-frame lists) take theirs too.
    for (int frame = 0; frame < 5 && gCreatedObjects->GetChildCount() > 0; ++frame) Tick(0.0f);
    SceneTest::TearDown();
    for (TBaseRenderUnit* stand : templates_) {
      stand->DiscardBRU();
      stand->Free();
    }
    gDestroyManager->Process();
  }

  // items[name] from the prototype, wearing a unit of its own.
  TGameItem* Item(const std::string& name, const std::string& proto) {
    Run("CreateItem('" + name + "', '" + proto + "')");
    auto* item = Node<TGameItem>("items." + name);
    if (item) item->SetBRUHex(Unit(0.0f, 0.0f, 0.0f, 1.0f));
    return item;
  }
  // A slot of the object at `owner` taking gun models of `modelType`, with
  // a helper unit standing in for the one its model would give.
  TGameSlot* Slot(const std::string& owner, const std::string& name, const std::string& modelType, int itemType) {
    Run("engine_AddVar('" + owner + ".slots', '" + name + "', 'TGameSlot')");
    const std::string path = owner + ".slots." + name;
    Run("engine_SetVar('" + path + ".class', '" + modelType + "') engine_SetVar('" + path + ".itemType', '" +
        std::to_string(itemType) + "')");
    auto* slot = Node<TGameSlot>(path);
    if (!slot) return nullptr;
    // Registered already: its creation pass would attach again from the model.
    slot->FindChild("helperHex")->stringUpdate(HandleText(Unit(0.0f, 0.0f, 0.0f, 0.5f)));
    dynamic_cast<TGameEvent*>(slot->FindChild("events")->FindChild("onCreated"))->Deactivate();
    Tick(10.0f);
    return slot;
  }
  void Put(TGameSlot* slot, const std::string& item) {
    Run("engine_SetVar('" + slot->GetPath() + ".item', '" + item + "')");
    Tick(10.0f);  // the link resolves in the linked pass
  }
  // Makes every named event of the item log its name.
  void LogEvents(TGameItem* item, const std::vector<std::string>& names) {
    for (const std::string& name : names)
      item->Event(name.c_str())->stringUpdate("log('" + item->Name() + ":" + name + "')");
  }
  // Some report so far starts with the text.
  bool Reported(const std::string& start) const {
    for (const std::string& message : capture_.Messages())
      if (message.rfind(start, 0) == 0) return true;
    return false;
  }
  std::string Logged() { return Get("table.concat(logged, ' ')"); }
  int Count(const std::string& counter) {
    int n = 0;
    for (const std::string& entry : counters) n += entry == counter + "+" ? 1 : 0;
    return n;
  }

  static inline ItemTest* placing = nullptr;
  std::vector<TBaseRenderUnit*> templates_;
  vesk_test::RestoreGlobals<void (*)(TBaseGameSceneObject*)> restorePlacement_{gRocketPlacement};
  vesk_test::RestoreGlobals<std::vector<TBaseRenderUnit*>> restoreTemplates_{gFXTemplates};
};

}  // namespace item_test
