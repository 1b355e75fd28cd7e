/*
 * Drives the engine jets and jet lamps of one owner unit, built from the "nozzles" entries of its
 * mesh description. Init makes a jet record and, unless the poorfx setting is 1, a lamp for each
 * entry; Update then scales both, and SetJetActive switches a jet by its index. The controller
 * subscribes to the owner, jets and lamps, so that when one of them goes Message clears the
 * pointers to it. Two lamp lists run in parallel and must change together.
 */
#include "models/CM_Nozzles.h"

#include <algorithm>
#include <exception>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_global.h"
#include "core/ge_ini.h"
#include "models/CM_Lamps.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

std::string childText(TBaseGameObject* node, const std::string& key) {
  TBaseGameObject* child = node ? node->FindChild(key) : nullptr;
  return child ? child->stringValue() : std::string();
}

float childNumber(TBaseGameObject* node, const std::string& key, const std::string& context) {
  return zks2f(childText(node, key), context + ": " + key);
}

// Asked by every ship's nozzles every tick.
bool poorFX() {
  // The static setting object is built on the first call and reused, which keeps this cheap enough
  // to ask every tick.
  static TIniSetting poorfx("poorfx");
  return poorfx.TextIs(1);
}

}  // namespace

NozzlesController::NozzlesController(TBaseRenderUnit* owner) : owner_(owner) {
  if (owner_) LinkSubscriber(owner_);
}

void NozzlesController::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) {
    if (owner_ && sender == static_cast<IEngineObject*>(owner_)) {
      // The pointer is cleared before the release, so a Free that follows does not unsubscribe
      // from an owner that is going away.
      owner_ = nullptr;
      ReleaseOnce();
    }
    // A jet or lamp freed by the scene leaves its slot, so nothing drives a freed unit.
    for (const auto& record : jets_)
      if (record->jet && sender == static_cast<IEngineObject*>(record->jet)) record->jet = nullptr;
    dropLamp(sender);
  }
  TEngineObject::Message(sender, msg, param);
}

void NozzlesController::ReleaseOnce() {
  if (released_) return;
  // Set before Release, so a second request arriving during the release returns at once.
  released_ = true;
  Release();
}

void NozzlesController::Free() {
  const std::string ownerName = owner_ ? owner_->Name() : std::string();
  const std::string ownerId = owner_ ? ObjToHex(owner_) : std::string("00000000");
  try {
    TBRUFXList jets;
    // The list is emptied by the swap before unwatch runs, because unwatch keeps the subscription
    // of a unit that is still listed.
    jets.swap(jets_);
    for (const auto& record : jets) unwatch(record->jet);
  } catch (const std::exception&) {
    ReportError("NozzlesController.Free AV: \"" + ownerName + "\"[" + ownerId + "] try release NozzlesJetList", "mhl");
  }
  try {
    TNozzleLampList lamps;
    lamps.swap(lamps_);
    lampUnits_.clear();
    for (TBaseRenderUnit* lamp : lamps) unwatch(lamp);
  } catch (const std::exception&) {
    ReportError("NozzlesController.Free AV: \"" + ownerName + "\"[" + ownerId + "] try release JetLampsList", "mhl");
  }
  if (owner_) {
    UnlinkSubscriber(owner_);
    owner_ = nullptr;
  }
  TEngineObject::Free();
}

void NozzlesController::watch(TBaseRenderUnit* unit) {
  if (unit && !unit->IsSubscriber(this)) unit->AddSubscriber(this);
}

// Ends the subscription once neither list holds the unit. Callers must take their own entry out
// first; a jet shared by two records stays watched until the second one is gone.
void NozzlesController::unwatch(TBaseRenderUnit* unit) {
  if (!unit) return;
  for (const auto& record : jets_)
    if (record->jet == unit) return;
  if (std::find(lamps_.begin(), lamps_.end(), unit) != lamps_.end()) return;
  if (unit->IsSubscriber(this)) unit->RemoveSubscriber(this);
}

void NozzlesController::Init(TBaseGameObject* meshEntry, CMTreeClass*) {
  TBaseGameObject* nozzles = meshEntry ? meshEntry->FindChild("nozzles") : nullptr;
  if (!nozzles) return;
  int32_t cursor = 0;
  // Counts from 1 in entry order and becomes part of each jet's index.
  int32_t position = 0;
  TBaseGameObject* nozzle = nullptr;
  nozzles->IterStart(cursor);
  // The try surrounds the whole loop: an exception ends the creation of further nozzles, while
  // those already made stay.
  try {
    while (nozzles->IterNext(cursor, nozzle)) createNozzle(nozzle, ++position);
  } catch (const std::exception&) {
    ReportError("ShipClass.CreateNozzles: " + (owner_ ? owner_->Name() : std::string()), "mhl");
  }
}

void NozzlesController::createNozzle(TBaseGameObject* nozzle, int32_t position) {
  const std::string ownerName = owner_ ? owner_->Name() : std::string();
  const std::string helperName = childText(nozzle, "helper_name");
  const std::string fxName = childText(nozzle, "fx_name");
  std::shared_ptr<TBRUFXStruct> record;
  // An entry without an effect name gets no record or jet, but can still get a lamp.
  if (!fxName.empty()) {
    record = std::make_shared<TBRUFXStruct>();
    record->fxName = fxName;
    // The position tells apart nozzles that share a helper: helper "jet" at positions 1 and 2
    // gives "jet1" and "jet2".
    record->fxIndex = helperName + IntToText(position);
    record->helperName = helperName;
    // Listed before the jet exists, so a record can stay in the list with a null jet; the loops
    // over jets_ have to allow for that.
    jets_.push_back(record);
    TBaseRenderUnit* jetBRU = nullptr;
    if (!owner_ || !owner_->GetHelper(helperName, jetBRU) || !jetBRU) {
      ReportError("ShipClass.CreateNozzles: " + ownerName + ": GetHelper(" + helperName + ",fxdesc.JetBRU)", "mhl");
      return;
    }
    TBaseRenderUnit* jet = RE_GetNozzleJetService()->SpawnJet(fxName, owner_->GetRoot(), jetBRU);
    if (jet) {
      if (!dynamic_cast<IFXJet*>(jet)) {
        ReportError("ShipClass.CreateNozzles: fxjet.ClassType<>FXJetClass", "mhl");
        return;
      }
      jet->SetName(ownerName + "_" + ObjToHex(owner_) + ".fxjet_" + ObjToHex(jet));
      owner_->LinkSubscriber(jet);
      record->jet = jet;
      watch(jet);
    }
  }
  if (!poorFX()) createLamp(nozzle, helperName, record ? record->jet : nullptr);
  // The record is already listed, so this lookup by index can find it and start the emission.
  if (record) SetJetActive(record->fxIndex, true);
}

void NozzlesController::SetJetActive(const std::string& fxIndex, bool active) {
  for (const auto& record : jets_) {
    if (!SameTextIgnoreCase(record->fxIndex, fxIndex)) continue;
    // The state is kept even when the record has no jet. The search ends at the first index that
    // matches, ignoring case.
    record->active = active;
    if (record->jet) {
      if (active)
        record->jet->_Set(FXJET_EMIT);
      else
        record->jet->_Clear(FXJET_EMIT);
    }
    return;
  }
  ReportError("Undefined request (bruFX name=\"" + (owner_ ? owner_->Name() : std::string()) + "\", FXIndex=\"" +
                  fxIndex + "\")",
              "mhl");
}

void NozzlesController::AddJet(const std::shared_ptr<TBRUFXStruct>& record) {
  if (!record) return;
  jets_.push_back(record);
  watch(record->jet);
}

void NozzlesController::AddLamp(TBaseRenderUnit* lamp) {
  if (!lamp) return;
  lamps_.push_back(lamp);
  // The cast is made once here, so Update need not repeat it for every lamp. A unit of another
  // class leaves a null in its slot, which keeps both lists the same length.
  lampUnits_.push_back(dynamic_cast<TLampClass*>(lamp));
  watch(lamp);
}

void NozzlesController::AddJets(const TBRUFXList* list) {
  if (!list) return;
  const TBRUFXList records = *list;  // the list may be this controller's own
  for (const auto& record : records) AddJet(record);
}

void NozzlesController::AddLamps(const TNozzleLampList* list) {
  if (!list) return;
  // A copy, because AddLamp grows lamps_ and the list passed in may be that very one.
  const TNozzleLampList lamps = *list;
  for (TBaseRenderUnit* lamp : lamps) AddLamp(lamp);
}

void NozzlesController::RemoveJets(const TBRUFXList* list) {
  if (!list) return;
  const TBRUFXList records = *list;  // the list may be this controller's own
  for (const auto& record : records)
    if (record && record->jet) record->jet->_Set(FXJET_FINISH);
  for (const auto& record : records) {
    // Erased before unwatch, which would otherwise still find the jet listed. The local copy keeps
    // the record alive for the read that follows.
    jets_.erase(std::remove(jets_.begin(), jets_.end(), record), jets_.end());
    if (record) unwatch(record->jet);
  }
}

void NozzlesController::RemoveLamps(const TNozzleLampList* list) {
  if (!list) return;
  const TNozzleLampList lamps = *list;
  for (TBaseRenderUnit* lamp : lamps) {
    // Has to precede unwatch for the same reason, and runs for a null too, which clears out null
    // slots.
    dropLamp(lamp);
    if (!lamp) continue;
    unwatch(lamp);
    lamp->MarkDiscarded();
  }
}

void NozzlesController::Update(float spawnFactor, float lifeFactor, float lampFactor) {
  // Most controllers of a fight (mines', rockets') drive nothing: they are
  // done before the setting is looked up.
  if (DrivesNothing() || poorFX()) return;
  for (const auto& record : jets_) {
    TBaseRenderUnit* jet = record->jet;
    // A jet without the FXJET_NOZZLEJET flag keeps its own spawn and life times.
    if (!jet || !jet->_Is(FXJET_NOZZLEJET)) continue;
    if (IFXJet* fxJet = record->FXJet()) {
      fxJet->ScaleSpawnTimeDelta(spawnFactor);
      fxJet->ScaleLifeTime(lifeFactor);
    }
  }
  for (TLampClass* lamp : lampUnits_)
    if (lamp) lamp->ScaleIntensity(lampFactor);
}

// Closes the gaps in both lists in one pass, keeping the order. With lamps A, B, C and B dropped,
// C moves to slot 1 and both lists shrink to 2.
void NozzlesController::dropLamp(IEngineObject* lamp) {
  size_t kept = 0;
  for (size_t i = 0; i < lamps_.size(); ++i) {
    if (static_cast<IEngineObject*>(lamps_[i]) == lamp) continue;
    lamps_[kept] = lamps_[i];
    lampUnits_[kept++] = lampUnits_[i];
  }
  lamps_.resize(kept);
  lampUnits_.resize(kept);
}

void NozzlesController::ShowJets(bool visible) {
  for (const auto& record : jets_)
    if (record->jet) record->jet->SetVisible(visible);
}

void NozzlesController::createLamp(TBaseGameObject* nozzle, const std::string& helperName, TBaseRenderUnit* jet) {
  const std::string ownerName = owner_ ? owner_->Name() : std::string();
  const std::string context = "ShipClass.CreateNozzles: " + ownerName;
  TBaseRenderUnit* helper = nullptr;
  // Stays at the origin when the helper is not found; the lamp is still created, but follows no
  // unit.
  D3DXVECTOR3 position(0.0f, 0.0f, 0.0f);
  const bool hasHelper = owner_ && owner_->GetHelper(helperName, helper) && helper;
  if (hasHelper) owner_->GetWHelper(helperName, position);
  TLampClass* lamp = owner_ ? owner_->AddLamp("lamp for " + ownerName + "jet", position, 10.0f) : nullptr;
  if (!lamp) return;
  if (hasHelper) lamp->FollowUnit(helper);
  // Through AddLamp the lamp enters both lists and is watched, so Update and Message reach it.
  AddLamp(lamp);
  lamp->SetStaticMode();
  const std::string colour = childText(nozzle, "color");
  if (!colour.empty()) {
    lamp->SetName(ownerName + ".jetlamp_" + ObjToHex(lamp));
    const auto argb = static_cast<D3DCOLOR>(zks2i("$" + colour, context + ": color"));
    lamp->SetColor(argb);
    // The top byte of the colour serves as intensity, scaled from 0..255 to about 0..1: "80FF8000"
    // has 0x80, or 128, which gives about 0.5.
    lamp->SetBaseIntensity(static_cast<float>(argb >> 24) * 0.0039215686f);
    lamp->SetTexture(childText(nozzle, "texture"));
    lamp->SetSize(childNumber(nozzle, "size", context));
    lamp->SetFrequency(childNumber(nozzle, "frequency", context));
    // Percents become a fraction: 25 gives 0.25.
    lamp->SetFlickerMode(childNumber(nozzle, "percents", context) * 0.01f);
  }
  // A null jet makes the cast null as well, so the size comes from the entry. With a jet it
  // follows the thickness: 4 gives 6.
  if (auto* fxJet = dynamic_cast<IFXJet*>(jet))
    lamp->ApplySize(fxJet->GetThickness() * 1.5f);
  else
    lamp->ApplySize(childNumber(nozzle, "size", context));
}
