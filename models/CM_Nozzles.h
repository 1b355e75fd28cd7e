// Nozzles controller of a ship or wing: makes the engine jets at the helpers
// its mesh entry names, one glowing lamp per nozzle, switches single jets by
// their index text and scales jets and lamps with the thrust.
#pragma once

#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "render/RE_Nozzles.h"

class TLampClass;

class NozzlesController : public TEngineObject, public INozzlesController, public INozzlesDriver {
 public:
  // Subscribed both ways with the owner, when there is one.
  explicit NozzlesController(TBaseRenderUnit* owner);
  // Told the owner is gone: forgets it and releases itself once.
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;  // the records go; the jet and lamp units stay with the scene

  // INozzlesController
  void Init(TBaseGameObject* meshEntry, CMTreeClass* tree) override;
  void SetJetActive(const std::string& fxIndex, bool active) override;
  void AddJet(const std::shared_ptr<TBRUFXStruct>& record) override;
  void AddLamp(TBaseRenderUnit* lamp) override;
  void RemoveJets(const TBRUFXList* list) override;
  void RemoveLamps(const TNozzleLampList* list) override;
  const TBRUFXList& GetJets() override { return jets_; }
  const TNozzleLampList& GetLamps() override { return lamps_; }
  void AddJets(const TBRUFXList* list) override;
  void AddLamps(const TNozzleLampList* list) override;

  // INozzlesDriver
  void Update(float spawnFactor, float lifeFactor, float lampFactor) override;
  void ShowJets(bool visible) override;
  bool DrivesNothing() override { return jets_.empty() && lampUnits_.empty(); }

  TBaseRenderUnit* GetOwner() const { return owner_; }
  // Releases the controller unless it did already because its owner went;
  // an owner that lets its controller go before its own end calls it.
  void ReleaseOnce();

 private:
  void createNozzle(TBaseGameObject* nozzle, int32_t position);
  void createLamp(TBaseGameObject* nozzle, const std::string& helperName, TBaseRenderUnit* jet);
  void dropLamp(IEngineObject* lamp);   // from both lamp lists
  void watch(TBaseRenderUnit* unit);    // told when a jet or lamp is freed
  void unwatch(TBaseRenderUnit* unit);  // unless the controller still holds it

  TBaseRenderUnit* owner_ = nullptr;
  // Every ship's tick reads the jets and the lamp units: kept next to each
  // other, where the lamp units' end lay on a cache line of its own.
  TBRUFXList jets_;
  std::vector<TLampClass*> lampUnits_;  // lamps_ cast once, in its order; nil for a unit that is no lamp
  TNozzleLampList lamps_;
  bool released_ = false;
};
