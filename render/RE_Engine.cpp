#include "render/RE_Engine.h"

#include <exception>

#include "core/AsyncObjects.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "render/RE_Capture.h"
#include "render/RE_Counters.h"
#include "render/RE_Updater.h"

TEngineClass* gEngine = nullptr;

namespace {

bool noEnvironment(TBaseRenderUnit*& unit) {
  unit = nullptr;
  return false;
}

bool noAmbient(D3DCOLOR&) {
  return false;
}

constexpr int32_t kRenderListPoolSize = 3000;
constexpr int32_t kRenderListPoolStep = 1000;
constexpr size_t kRenderListCapacity = 6000;
const char* const kRenderListPoolName = "RL for TEngine";

}  // namespace

bool (*RE_GetEnvironment)(TBaseRenderUnit*& unit) = noEnvironment;
bool (*RE_GetEnvironmentAmbient)(D3DCOLOR& ambient) = noAmbient;

void RenderListUnitClass::Execute() {
  switch (kind) {
    case RL_RENDER:
      unit->Render();
      break;
    case RL_RESTORESTATES:
      unit->RestoreRenderStates();
      break;
    case RL_SETSTATES:
      unit->SetRenderStates();
      break;
    default:
      break;
  }
}

TEngineClass::~TEngineClass() {
  if (captureSurface_) captureSurface_->Release();
  if (captureTexture_) captureTexture_->Release();
}

void TEngineClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  routine_ = std::make_unique<D3DRoutineClass>();
  _Set(BRU_ROOT);
  SetName("3DEngine");
  viewports_ = std::make_unique<TViewportClass>();
  mainViewport_ = viewports_->AddViewport(nullptr, nullptr);
  SetViewportIndex(mainViewport_);
  engineFlags_ = 0;
  frameCopying_ = false;
  captureRequest_ = false;
  renderList_.clear();
  WriteLog("<<<-TEngineClass.Init: ObjManagerClass.Init(" + std::string(kRenderListPoolName) + ")[" +
           IntToText(kRenderListPoolSize) + "]" + MemoryStatusText());
  if (!renderListPool_)
    renderListPool_ = new ObjManagerClass(kRenderListPoolSize, kRenderListPoolStep, kRenderListPoolName, this);
  WriteLog(">>>-TEngineClass.Init: ObjManagerClass.Init(" + std::string(kRenderListPoolName) + ")[" +
           IntToText(kRenderListPoolSize) + "]" + MemoryStatusText());
  renderList_.reserve(kRenderListCapacity);
  SetLocalMatrix(IdentityMatrix);
  frameTime_ = 0.0f;
  totalTime_ = 0.0f;
  SetRenderRootLink(this);
}

void TEngineClass::Free() {
  if (GetRenderRootLink() == this) SetRenderRootLink(nullptr);
  // The capture threads end before the texture they read goes.
  capture_.reset();
  // The pool treats its initiator's end as a fault: it goes first.
  if (renderListPool_) renderListPool_->Free();
  renderListPool_ = nullptr;
  if (gEngine == this) gEngine = nullptr;
  TBaseRenderUnit::Free();
}

void TEngineClass::InitObject(ManagedObjectClass* slot) {
  entries_.push_back(std::make_unique<RenderListUnitClass>());
  slot->SetDataObject(entries_.back().get());
}

void TEngineClass::GetRenderListUnit(ManagedObjectClass*& entry) {
  entry = renderListPool_->GetObject();
}

void TEngineClass::QueueRenderEntry(TBaseRenderUnit* unit, int16_t kind) {
  ManagedObjectClass* slot = renderListPool_->GetObject();
  auto* entry = static_cast<RenderListUnitClass*>(slot->GetDataObject());
  entry->unit = unit;
  entry->kind = kind;
  renderList_.push_back(slot);
}

void TEngineClass::Render() {
  renderedCount_ = 0;
  TBaseRenderUnit* environment = nullptr;
  hasEnvironment_ = RE_GetEnvironment(environment);
  // Group 1 (sky, far environment) before group 0; opaque before blend.
  RenderInList(1, RENDER_PASS_OPAQUE);
  RenderInList(1, RENDER_PASS_BLEND);
  RenderInList(0, RENDER_PASS_OPAQUE);
  RenderInList(0, RENDER_PASS_BLEND);
  for (ManagedObjectClass* slot : renderList_) {
    static_cast<RenderListUnitClass*>(slot->GetDataObject())->Execute();
    slot->Release();
  }
  renderList_.clear();
  if (IRenderOps* renderOps = GetRenderOps()) renderOps->ClearRenderers();
}

void TEngineClass::Tick(float dt) {
  frameTime_ = dt;
  totalTime_ += dt;
}

void TEngineClass::CreateDrawObjects() {
  if (!gD3D || !gD3DDevice) return;
  D3DVIEWPORT9 viewport{};
  gD3DDevice->GetViewport(&viewport);
  viewports_->SetViewportRect(mainViewport_, viewport);
  viewports_->SetViewportCamera(mainViewport_, gGameCameraCamera);
  gD3DDevice->GetDeviceCaps(&caps_);
  WriteLog("RENDER ENGINE: CreateDrawObjects: ");
  WriteLog("Device capables: ");
  WriteLog("Texture size: " + IntToText(caps_.MaxTextureWidth) + " x " + IntToText(caps_.MaxTextureHeight));
  WriteLog("Max lights: " + IntToText(caps_.MaxActiveLights));
  if (caps_.PixelShaderVersion < D3DPS_VERSION(2, 0))
    WriteLog("Pixel shader version 2.0: not supported");
  else
    WriteLog("Pixel shader version 2.0: supported, instructions slots: " +
             IntToText(caps_.PS20Caps.NumInstructionSlots));
  if (caps_.FVFCaps & D3DFVFCAPS_PSIZE)
    WriteLog("Point sprites is supported, max point size: " + FloatToText(caps_.MaxPointSize));
  else
    WriteLog("Point sprites is not supported");
}

void TEngineClass::applyRootViewport() {
  viewports_->Apply(GetViewportIndex());
}

void TEngineClass::BeginScene() {
  if (engineFlags_ & ENGINE_SCENE_BEGUN) return;
  HRESULT result = gD3DDevice->BeginScene();
  if (FAILED(result)) ReportHResult("Failed RE_BeginScene ", result, "mhl");
  engineFlags_ |= ENGINE_SCENE_BEGUN;
}

void TEngineClass::RenderFrame() {
  applyRootViewport();
  ClearTarget(kSceneClearColour);
  ClearZBuffer(1.0f);
  Render();
  if (gAsyncObjectsMan) gAsyncObjectsMan->WaitIdle();
  CleanChildLists();
  applyRootViewport();
}

void TEngineClass::CleanChildLists() {
  try {
    CleanAndRemoveZeroElementsFromChildsBRUList();
  } catch (const std::exception&) {
    ReportError("CleanAndRemoveZeroElementsFromChildsBRUList() - AV", "mhl");
  }
  try {
    PackChildLists();
  } catch (const std::exception&) {
    ReportError("PackChildLists(); - AV", "mhl");
  }
}

void TEngineClass::EndScene() {
  if (!(engineFlags_ & ENGINE_SCENE_BEGUN)) return;
  HRESULT result = gD3DDevice->EndScene();
  if (FAILED(result)) ReportHResult("Failed d3dd.EndScene() ", result, "mhl");
  engineFlags_ &= ~ENGINE_SCENE_BEGUN;
}

void TEngineClass::Present() {
  if (!gD3D) CreateDrawObjects();
  if (!gD3DDevice) return;
  if (frameCopying_ && captureSurface_) {
    IDirect3DSurface9* renderTarget = nullptr;
    routine_->GetRenderTargetSurface(renderTarget);
    if (renderTarget) gD3DDevice->GetRenderTargetData(renderTarget, captureSurface_);
    // Capture threads read only the memory copy made here, on this thread.
    if (capture_) capture_->TakeFrame();
  }
  gD3DDevice->Present(nullptr, nullptr, nullptr, nullptr);
  if (captureRequest_ && capture_) {
    capture_->BeginScreenshot();
    captureRequest_ = false;
    if (capture_->CaptureSwitchedOff()) frameCopying_ = false;
  }
}

void TEngineClass::ClearTarget(D3DCOLOR colour) {
  CheckResult(gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), "TEngineClass.ClearTarget", "mhl");
}

void TEngineClass::ClearZBuffer(float z) {
  CheckResult(gD3DDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, z, 0), "TEngineClass.ClearZBuffer", "mhl");
}

void TEngineClass::EnableCopyRenderDataToTexture(bool on) {
  if (!gD3DDevice) return;
  D3DVIEWPORT9 viewport{};
  gD3DDevice->GetViewport(&viewport);
  if (!captureTexture_) {
    CheckResult(
        gD3DDevice->CreateTexture(viewport.Width, viewport.Height, 1, D3DUSAGE_DYNAMIC,
                                  gPresentParameters.BackBufferFormat, D3DPOOL_SYSTEMMEM, &captureTexture_, nullptr),
        "TEngineClass.EnableCopyRenderDataToTexture: tex create", "mhl");
    if (!captureTexture_) return;
  }
  if (!captureSurface_) {
    CheckResult(captureTexture_->GetSurfaceLevel(0, &captureSurface_),
                "CaptureTexture.GetSurfaceLevel(0,CaptureTextureSurface)", "mhl");
  }
  if (!capture_) capture_ = std::make_unique<CaptureClass>(captureTexture_, CaptureClass::RootSettings);
  frameCopying_ = on;
}

void TEngineClass::StartCapture() {
  EnableCopyRenderDataToTexture(true);
  if (capture_) capture_->BeginCapture();
}

void TEngineClass::StopCapture() {
  if (!capture_) return;
  frameCopying_ = false;
  capture_->EndCapture();
}

void TEngineClass::CaptureFrame() {
  captureRequest_ = true;
  EnableCopyRenderDataToTexture(true);
}

IEngineObject* TEngineClass::GetViewportCamera(int32_t viewportIndex) {
  if (viewportIndex < 0 || viewportIndex >= viewports_->Count()) return nullptr;
  return viewports_->GetCamera(viewportIndex);
}

const D3DVIEWPORT9* TEngineClass::GetViewportRect(int32_t viewportIndex) {
  if (viewportIndex < 0 || viewportIndex >= viewports_->Count()) return nullptr;
  return viewports_->GetViewportRectPtr(viewportIndex);
}

void TEngineClass::AddUnitLights(TBaseRenderUnit* unit, uint64_t mask) {
  TLightManager* manager = viewports_->GetLightManager();
  if (ILights* lights = unit->GetLights()) {
    for (int32_t i = 0; i < lights->GetLightCount(); ++i) {
      D3DLIGHT9 light{};
      if (!lights->GetLight(i, light)) continue;
      if (D3DLIGHT9* slot = manager->AddPointLight(kUnitLightsGroup, light.Position, light.Diffuse, 1.0f, 0.0f))
        slot->Specular = light.Specular;
    }
  }
  // The suns of the planet system (mask bit 2) and lamp children (mask bit 4)
  // come with the world and the lamps.
}

void TEngineClass::RemoveLights(uint16_t mask) {
  viewports_->GetLightManager()->RemoveLights(mask);
}

bool TEngineClass::GetSunAmbient(D3DCOLOR& out) {
  return RE_GetEnvironmentAmbient(out);
}

int engine_Zk1(lua_State*) {
  if (gEngine) gEngine->StartCapture();
  return 0;
}

int engine_Zk2(lua_State*) {
  if (gEngine) gEngine->StopCapture();
  return 0;
}

namespace {

// The render root's share of the core's start-up, frame and tick.
class TEngineCoreRender : public ICoreRender {
 public:
  void Initialize(HWND window) override {
    RE_CreateCounters();
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    gEngine->GetD3DRoutine()->RE_InitDevices(window);
    gEngine->CreateDrawObjects();
  }
  void BeginScene() override { gEngine->BeginScene(); }
  void RenderFrame() override { gEngine->RenderFrame(); }
  void ApplyRootViewport() override { gEngine->GetViewports()->Apply(gEngine->GetViewportIndex()); }
  void EndScene() override { gEngine->EndScene(); }
  void Present() override { gEngine->Present(); }
  void NextFrame() override { gRenderFrameCounter->NextFrame(); }
  void SortRootChildren() override { gEngine->SortChildren(); }
  void SmartTransform(TBaseRenderUnit* unit) override { (unit ? unit : gEngine)->SmartTransform(nullptr); }
  void UpdateUpdaters(float dt) override { gUpdaterManager->Update(nullptr, dt); }
  void TickTree(float dt) override { gEngine->TickTree(dt); }
  void StopCapture() override {
    if (gEngine) gEngine->StopCapture();
  }
  void ReleaseDevices() override { D3DRoutineClass::ReleaseDevices(); }
};

}  // namespace

ICoreRender* RE_EngineCoreRender() {
  static TEngineCoreRender seam;
  return &seam;
}
