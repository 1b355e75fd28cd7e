#include "interface/IE_DeskTop.h"

#include "core/Core.h"
#include "core/VarList.h"
#include "interface/IE_Tools.h"

TDeskTop* gDeskTop = nullptr;

void TDeskTop::Create() {
  if (!gDeskTop) gDeskTop = new TDeskTop();
}

TDeskTop::~TDeskTop() {
  CoreSetPaused(false);
}

void TDeskTop::SetPaused(bool paused) {
  CoreSetPaused(paused);
}

bool TDeskTop::IsPaused() const {
  return CoreIsPaused();
}

void TDeskTop::Upload() {
  if (gTiTools) {
    gTiTools->ReadVersion();
    gTiTools->maxLag = gIeVars->GetInt("maxlag");
  }
  showFps = gIeVars->GetInt("fps") != 0;
}

void TDeskTop::UpdateAllNodes() {}
void TDeskTop::Update(int32_t) {}
void TDeskTop::UpdateVisibleNodes() {}
void TDeskTop::Draw() {}
