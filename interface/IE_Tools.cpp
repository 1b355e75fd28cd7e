/*
 * Sets up the interface engine at start-up and gives the other interface code a shared service
 * object, gTiTools. IE_InitInterfaceEngine creates the global objects and then registers the node
 * classes. After that, the frame loop passes its time through ClampFrameTime, and node hooks run
 * through RunHook, which records the node that later script commands fall back on.
 */
#include "interface/IE_Tools.h"

#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HotKeyNode.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudMap.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_ImageNodes.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_ShipController.h"
#include "interface/IE_SysColorTable.h"
#include "interface/IE_TitleNodes.h"
#include "interface/IE_Variators.h"
#include "interface/IE_VideoNode.h"
#include "interface/IE_ViewportNodes.h"

TiTools* gTiTools = nullptr;

namespace {

// The version resource of the program file: our build's version.
constexpr const char* kProgramVersion = "0.1.0.0";

}  // namespace

// The time is counted before it is cut, so the frame rate follows real time. With 17 ms frames the
// sum first passes 1000 at frame 59 (1003 ms): framesPerSecond becomes 59 and the 3 ms over are
// dropped.
void TiTools::ClampFrameTime(float& frameTimeMs) {
  ++frameCount_;
  countedMs_ += frameTimeMs;
  if (countedMs_ > 1000.0f) {
    framesPerSecond = frameCount_;
    countedMs_ = 0.0f;
    frameCount_ = 0;
  }
  if (clampOn && frameTimeMs > static_cast<float>(maxLag)) frameTimeMs = static_cast<float>(maxLag);
}

void TiTools::ReportText(const std::string& text) {
  ReportError(text, "");
}

// The dump comes first because a level 2 report ends the program; the filter is set before it so
// that the dump leaves nothing out.
void TiTools::Fault(const std::string& text, int32_t level) {
  dumpFilter = DF_ALL;
  if (gDeskTop) gDeskTop->DumpTree("ALL");
  ReportError(text, level == 2 ? "mh" : "m");
}

// currentControl must be set before the text runs: RunScript applies commands that name no node to
// it.
void TiTools::RunHook(const std::string& nodeName, const std::string& text) {
  currentControl = nodeName;
  gLuaMachine->RunCommand("slf=" + LuaQuote(nodeName));
  gLuaMachine->RunCommand(text);
}

bool TiTools::IsDoubleClick() const {
  return gDeskTop && gDeskTop->IsDoubleClick();
}

uint8_t TiTools::GetModifiers() const {
  return gDeskTop ? gDeskTop->LiveModifiers() : 0;
}

void TiTools::ReadVersion() {
  version_ = kProgramVersion;
}

void IE_InitInterfaceEngine() {
  if (!gViewPortList) gViewPortList = new TViewPortList();
  if (!gSysColorTable) gSysColorTable = new TSysColorTable();
  if (!gShipController) gShipController = new TShipController();
  if (!gTiTools) gTiTools = new TiTools();
  // One call per unit: the engine is a static library, which drops units
  // that nothing references, initialisers and all.
  IE_RegisterSensNodeClasses();
  IE_RegisterHotKeyNodeClasses();
  IE_RegisterImageNodeClasses();
  IE_RegisterLabelNodeClasses();
  IE_RegisterVariatorClasses();
  IE_RegisterTitleNodeClasses();
  IE_RegisterViewportNodeClasses();
  IE_RegisterVideoNodeClasses();
  IE_RegisterHudReadoutClasses();
  IE_InstallMapGameLinks();
  IE_InstallShipControllerGameLinks();
  IE_RegisterHudMarkerClasses();
}
