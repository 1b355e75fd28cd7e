// Program entry: the core's start-up, then its endless frame loop. The
// process ends only in TCore::Shutdown.
#include "core/Core.h"
#include "platform/PL_Window.h"

int main(int argc, char** argv) {
  platform::InitVideo();
  gCore = new TCore();
  gCore->Start(argc, argv);
  gCore->Run();
}
