#include "interface/IE_DeskTop.h"

#include <algorithm>
#include <ctime>
#include <fstream>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/VarList.h"
#include "interface/IE_Console.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Tools.h"

TDeskTop* gDeskTop = nullptr;

namespace {

constexpr int32_t kDoubleClickMs = 250;

std::string timeHhNnSs() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[8];
  std::snprintf(text, sizeof(text), "%02d%02d%02d", local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

TDeskTop::TDeskTop() {
  SetName("desktop");
  SetLeft(0);
  SetTop(0);
  SetWidth(kWidth);
  SetHeight(kHeight);
}

void TDeskTop::Create() {
  if (gDeskTop) return;
  gDeskTop = new TDeskTop();
  // The program's desktop draws its texts through the one text layer, made
  // with it; desktops made by themselves draw nodes only.
  if (!gTextLayer) {
    gTextLayer = new TTextLayer(kTextLayerGDI);
    gTextLayer->SetColorAndSize(gSysColorTable ? gSysColorTable->GetColor(2) : 0xFF00FF00u, 11.0f);
  }
}

TDeskTop::~TDeskTop() {
  CoreSetPaused(false);
}

void TDeskTop::Release() {
  ReportError("TDeskTop.Release fault: the desktop is never released", "m");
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

void TDeskTop::Update(int32_t ms) {
  if (gConsole) gConsole->Tick(ms);
  TickTree(std::min(ms, kMaxTreeTickMs));
}

void TDeskTop::Tick(int32_t ms) {
  if (doubleClickTimer_ > 0) {
    doubleClickTimer_ -= ms;
    if (doubleClickTimer_ <= 0) {
      doubleClickTimer_ = 0;
      doubleClick_ = false;
    }
  }
}

void TDeskTop::NoteLeftPress() {
  doubleClick_ = doubleClickTimer_ > 0;
  doubleClickTimer_ = kDoubleClickMs;
}

void TDeskTop::Draw() {
  if (!scriptsReady || !visible_) return;
  if (mode == IMHIDEINTERFACE) return;
  if (gTextLayer) gTextLayer->Clear();
  PaintTree();
  if (gTextLayer) gTextLayer->Render();
}

TSimpleNode* TDeskTop::GetChild(uint8_t& fault, const std::string& name, bool report) {
  fault = 0;
  if (gTiTools)
    if (TSimpleNode* indexed = gTiTools->nameIndex.Find(name)) return indexed;
  TSimpleNode* found = ChildByName(fault, name, report);
  if (fault != 0) {
    const std::string text = "TDesktop.GetChild fault: control not found. See file \"[DesktopTree]_All_For_Debug\"... ";
    if (gTiTools) {
      gTiTools->dumpFilter = DF_ALL;
      DumpTree("All_For_Debug");
      gTiTools->Fault(text, 1);
    } else {
      ReportError(text, "m");
    }
    return nullptr;
  }
  if (found && gTiTools) gTiTools->nameIndex.Add(found);
  return found;
}

std::string TDeskTop::DumpTree(const std::string& filterName) {
  const std::string fileName = "DesktopTree_" + filterName + "_" + timeHhNnSs() + ".txt";
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  if (!file) {
    ReportError("TDeskTop.DumpTree: cannot write " + fileName, "");
    return fileName;
  }
  file << "-- Desktop controls list. WriteFlag = " << filterName << '\n';
  int32_t count = 0;
  SaveTree(file, 0, count);
  file << "-- Controls counter = " << count << '\n';
  return fileName;
}
