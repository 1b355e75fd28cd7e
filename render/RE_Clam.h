// Component ("clam") of a render unit: an engine object bound to one carrier
// that releases itself when the carrier goes away.
#pragma once

#include "core/EngineObject.h"

class ClamClass : public TEngineObject {
 public:
  ClamClass();                                 // fatal: a clam needs its carrier
  explicit ClamClass(IEngineObject* carrier);  // Init; linked both ways with a non-nil carrier

  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  IEngineObject* GetCarrier() const { return carrier_; }

 protected:
  virtual void OnCarrierReleased() {}  // the carrier is gone; the link is still set

 private:
  IEngineObject* carrier_ = nullptr;
};
