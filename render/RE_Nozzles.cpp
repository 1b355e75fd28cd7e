#include "render/RE_Nozzles.h"

#include "core/Logs.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// Until the effects install their jets: no jet, visibly.
class NoJetService : public INozzleJetService {
 public:
  TBaseRenderUnit* SpawnJet(const std::string& fxName, TBaseRenderUnit*, TBaseRenderUnit*) override {
    WriteLog("RE_Nozzles: no jet effects installed, nozzle jet \"" + fxName + "\" left out");
    return nullptr;
  }
};

NoJetService gNoJetService;
INozzleJetService* gJetService = nullptr;

}  // namespace

void RE_SetNozzleJetService(INozzleJetService* service) {
  gJetService = service;
}

INozzleJetService* RE_GetNozzleJetService() {
  return gJetService ? gJetService : &gNoJetService;
}

IFXJet* TBRUFXStruct::FXJet() {
  const uint32_t handle = jet ? jet->Handle() : 0;
  if (jet != castJet_ || handle != castHandle_) {
    castJet_ = jet;
    castHandle_ = handle;
    // A null jet or a unit of another kind gives null, which is cached too, so the cast is not
    // repeated.
    fxJet_ = dynamic_cast<IFXJet*>(jet);
  }
  return fxJet_;
}
