#include "render/RE_Nozzles.h"

#include "core/Logs.h"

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
