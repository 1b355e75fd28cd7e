// Engine nozzles: the jet records of a ship or wing, the controller that
// makes and switches them, the driver its physical unit feeds with the thrust
// every tick, and the jet services the effects provide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"

class TBaseRenderUnit;
class TBaseGameObject;
class CMTreeClass;
class IFXJet;

// Bits of a jet effect's flag set 1.
constexpr uint64_t FXJET_NOZZLEJET = 0x100000000;  // every jet carries it from its set-up
constexpr uint64_t FXJET_EMIT = 0x200000000;       // the jet emits while it is set
constexpr uint64_t FXJET_FINISH = 0x400000000;     // taken from its controller: the jet runs out

// One engine jet of a controller.
struct TBRUFXStruct {
  std::string fxName;      // the effect template (the nozzle's "fx_name")
  std::string fxIndex;     // "helper_name" + the nozzle's 1-based position: the key that switches it
  std::string helperName;  // the helper the jet follows
  bool active = false;
  TBaseRenderUnit* jet = nullptr;  // nil while no jet effects exist, and once the jet is gone
  // The jet as the nozzles drive it, nil for none; cast again only when the
  // jet is another unit (address or handle), as a pooled jet taken anew is.
  IFXJet* FXJet();

 private:
  TBaseRenderUnit* castJet_ = nullptr;
  uint32_t castHandle_ = 0;
  IFXJet* fxJet_ = nullptr;
};
// Records are shared: a wing's jets are also in its ship's list while it is attached.
using TBRUFXList = std::vector<std::shared_ptr<TBRUFXStruct>>;
using TNozzleLampList = std::vector<TBaseRenderUnit*>;  // lamp units; they belong to the scene tree

class INozzlesController : public virtual IEngineObject {
 public:
  // Jets and lamps of every nozzle of the mesh entry's "nozzles" list; the tree is not used.
  virtual void Init(TBaseGameObject* meshEntry, CMTreeClass* tree) = 0;
  // The first jet whose index matches in any letter case; an unknown index is fatal.
  virtual void SetJetActive(const std::string& fxIndex, bool active) = 0;
  virtual void AddJet(const std::shared_ptr<TBRUFXStruct>& record) = 0;
  virtual void AddLamp(TBaseRenderUnit* lamp) = 0;
  virtual void RemoveJets(const TBRUFXList* list) = 0;        // the jets run out; nil: nothing
  virtual void RemoveLamps(const TNozzleLampList* list) = 0;  // the lamps are discarded; nil: nothing
  virtual const TBRUFXList& GetJets() = 0;
  virtual const TNozzleLampList& GetLamps() = 0;
  virtual void AddJets(const TBRUFXList* list) = 0;        // nil: nothing
  virtual void AddLamps(const TNozzleLampList* list) = 0;  // nil: nothing

 protected:
  ~INozzlesController() = default;
};

// What the physical unit drives each tick with the ship's thrust.
class INozzlesDriver : public virtual IEngineObject {
 public:
  // Jets' spawn interval and particle lifetime, lamps' intensity: base x factor.
  // Nothing while the settings' "poorfx" is 1.
  virtual void Update(float spawnFactor, float lifeFactor, float lampFactor) = 0;
  virtual void ShowJets(bool visible) = 0;        // the ship preview hides them
  virtual bool DrivesNothing() { return false; }  // no jet or lamp: Update changes nothing

 protected:
  ~INozzlesDriver() = default;
};

// A jet effect as the nozzles drive it; the effects' jet class implements it.
class IFXJet {
 public:
  virtual float GetThickness() = 0;                    // the template's "thickness"
  virtual void ScaleLifeTime(float factor) = 0;        // particle lifetime := base x factor
  virtual void ScaleSpawnTimeDelta(float factor) = 0;  // spawn interval := base x factor

 protected:
  ~IFXJet() = default;
};

// The effects' side of making a jet. The effects install theirs when they
// start; until then the do-nothing default answers every request with no jet
// and a log line, so ships build, switch their jet indexes and light their
// lamps before any jet effect exists.
class INozzleJetService {
 public:
  // A jet copied from the "nozzlejet" template named fxName, spawned under
  // parent and following jetBRU; nil when there is none (said where it was
  // decided). An unknown template is fatal.
  virtual TBaseRenderUnit* SpawnJet(const std::string& fxName, TBaseRenderUnit* parent, TBaseRenderUnit* jetBRU) = 0;

 protected:
  ~INozzleJetService() = default;
};
void RE_SetNozzleJetService(INozzleJetService* service);  // nullptr: the do-nothing default again
INozzleJetService* RE_GetNozzleJetService();              // never nil
