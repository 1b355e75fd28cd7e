// Effects worlds for the benchmarks, on the null device. EffectsWorld: the
// game's own folder with logs in a folder of its own, the ships' test world
// without sound and the effect templates a Lua table gives; everything goes
// with it. FxWorld adds the render counters, the root's draw objects and a
// camera looking at the origin from (0, 0, eyeZ).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "app/Startup.h"
#include "camera/CE_Camera.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "fx/FX_Pools.h"
#include "fx/FX_Templates.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"
#include "render/RE_Counters.h"
#include "tests/models/ShipWorld.h"

namespace bench_support {

class EffectsWorld {
 public:
  explicit EffectsWorld(const std::string& fxTable) {
    InstallSubsystems();
    char folderName[] = "/tmp/vesk_fx_bench_XXXXXX";
    folder_ = ::mkdtemp(folderName);
    SetLogsFolder(folder_ + "/logs");
    platform::SetHeadless(true);
    std::string game = platform::ProgramFolder();
    if (!game.empty() && game.back() == '/') game.pop_back();
    world_ = std::make_unique<ship_test::ShipWorld>(game, folder_);
    world_->SetSound(false);
    gFXTemplates.clear();
    FX_CreateBRUMan();
    world_->Lua().RunCommand(fxTable);
    FXLoadTemplates();
  }

  // The templates and the effects' pools go; a benchmark whose pooled
  // effects hold device buffers calls it while the world's device is there.
  void FreeEffects() {
    freeTemplates();
    FX_FreeBRUMan();
  }

  // Effects still live under the render root go with the world, and their
  // pools after it.
  ~EffectsWorld() {
    freeTemplates();
    world_.reset();
    FX_FreeBRUMan();
    gDestroyManager->Process();
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }

  EffectsWorld(const EffectsWorld&) = delete;
  EffectsWorld& operator=(const EffectsWorld&) = delete;

 private:
  std::string folder_;
  std::unique_ptr<ship_test::ShipWorld> world_;

  static void freeTemplates() {
    for (TBaseRenderUnit* fxTemplate : gFXTemplates)
      if (fxTemplate->DiscardBRU()) fxTemplate->Free();
    gFXTemplates.clear();
  }
};

class FxWorld : public EffectsWorld {
 public:
  FxWorld(const std::string& fxTable, float eyeZ) : EffectsWorld(fxTable) {
    RE_CreateCounters();
    gEngine->CreateDrawObjects();
    previousCamera_ = gGameCameraCamera;
    camera_ = new CameraClass("bench");
    camera_->SetViewportSize(64, 64);
    camera_->SetPosition(D3DXVECTOR3(0, 0, eyeZ));
    camera_->SetTarget(D3DXVECTOR3(0, 0, 0));
    // The default up lies along this view, where the frustum holds no point.
    camera_->SetUpVector(D3DXVECTOR3(0, 1, 0));
    camera_->SetFOV(60.0f);
    gGameCameraCamera = camera_;
  }

  ~FxWorld() {
    gGameCameraCamera = previousCamera_;
    camera_->Free();
  }

 private:
  IViewportCamera* previousCamera_ = nullptr;
  CameraClass* camera_ = nullptr;
};

}  // namespace bench_support
