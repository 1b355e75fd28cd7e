#include "interface/IE_Tools.h"

#include "core/Logs.h"

TiTools* gTiTools = nullptr;

namespace {

// The version resource of the program file: our build's version.
constexpr const char* kProgramVersion = "0.1.0.0";

}  // namespace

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

void TiTools::ReadVersion() {
  version_ = kProgramVersion;
}

void IE_InitInterfaceEngine() {
  if (!gTiTools) gTiTools = new TiTools();
}
