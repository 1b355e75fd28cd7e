#include "render/RE_Clam.h"

#include "core/Logs.h"

ClamClass::ClamClass() {
  ReportError("ClamClass.Create: use Init(_carrier) instead", "mhl");
}

ClamClass::ClamClass(IEngineObject* carrier) : carrier_(carrier) {
  if (carrier_) LinkSubscriber(carrier_);
}

void ClamClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && carrier_ && sender && sender->GetSelf() == carrier_->GetSelf()) {
    OnCarrierReleased();
    carrier_ = nullptr;
    // An owner may have released the clam already in this frame; a second
    // Release would be a fatal double queueing.
    if (!IsReleased()) Release();
  }
  TEngineObject::Message(sender, msg, param);
}
