/*
 * Runs the scene root from device start-up to the presented frame. A frame goes BeginScene,
 * RenderFrame, EndScene, Present. RenderFrame walks the unit tree once, sorts pooled entries into
 * four lists by group and pass, joins them, runs them and hands the slots back. Other modules
 * reach the root through the root link, the core seam at the end and function pointers that start
 * on harmless defaults. The drawing methods need the device, which Initialize creates after the
 * root because the root owns the device routine.
 */
#include "render/RE_Engine.h"

#include <exception>

#include "core/AsyncObjects.h"
#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Geometry.h"
#include "core/Logs.h"
#include "render/RE_CameraHold.h"
#include "render/RE_Capture.h"
#include "render/RE_Counters.h"
#include "render/RE_Materials.h"
#include "render/RE_ROManager.h"
#include "render/RE_RenderManagers.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"
#include "render/RE_Updater.h"

TEngineClass* gEngine = nullptr;

namespace {

// The defaults clear their out parameter as well as answering false, so a caller that looks only
// at the pointer also sees that there is nothing.
bool noEnvironment(TBaseRenderUnit*& unit) {
  unit = nullptr;
  return false;
}

bool noEnvironmentSet(const TEnvironmentSet*& set) {
  set = nullptr;
  return false;
}

std::string noSkyLuaMeshName(TBaseRenderUnit* environment) {
  WriteLog("RE_GetSkyLuaMeshName: no sky yet" + std::string(environment ? ", " + environment->GetName() : ""));
  return {};
}

void noUnitFog(TBaseRenderUnit* unit, const std::string& meshId, const std::string& key) {
  WriteLog("FogLoadFromLua: no fog yet: " + (unit ? unit->GetName() : std::string("nil")) + ", " + meshId + ", " + key);
}

bool noSun(int32_t, TSunLight&) {
  return false;
}

constexpr int32_t kRenderListPoolSize = 3000;
constexpr int32_t kRenderListPoolStep = 1000;
// Room reserved in the joined list, so a frame of up to 6000 entries fills it without
// reallocating. A larger frame still works, the vector just grows.
constexpr size_t kRenderListCapacity = 6000;
const char* const kRenderListPoolName = "RL for TEngine";
// Depth, lighting and depth writes off, clipping to the screen.
constexpr uint64_t kPostQuadStates = RS_ZENABLE_OFF | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_SCREEN;
const char* const kRenderTargetFailure = "d3dd.SetRenderTarget(0,TextureRenderTargetSurface)";

}  // namespace

// These pointers start on the defaults above, so they can be called before the world or the
// effects have installed their own functions. Whoever replaces one must put in a callable
// function, since the calls below do not test for null.
bool (*RE_GetEnvironment)(TBaseRenderUnit*& unit) = noEnvironment;
bool (*RE_GetEnvironmentSet)(const TEnvironmentSet*& set) = noEnvironmentSet;
std::string (*RE_GetSkyLuaMeshName)(TBaseRenderUnit* environment) = noSkyLuaMeshName;
void (*RE_LoadUnitFog)(TBaseRenderUnit* unit, const std::string& meshId, const std::string& key) = noUnitFog;
bool (*RE_GetEnvironmentSun)(int32_t index, TSunLight& sun) = noSun;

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

// Gives back the references taken by CreateTexture and GetSurfaceLevel. Each may be null, because
// the textures are made only on first use. Free has to run before this, as it ends the capture
// object that was given captureTexture_.
TEngineClass::~TEngineClass() {
  if (captureSurface_) captureSurface_->Release();
  if (captureTexture_) captureTexture_->Release();
  for (int i = 0; i < 2; ++i) {
    if (renderTargetSurfaces_[i]) renderTargetSurfaces_[i]->Release();
    if (renderTargetTextures_[i]) renderTargetTextures_[i]->Release();
  }
}

// Brings the root to its starting state. The viewport list comes before SetViewportIndex, which
// needs the index of the main viewport, and the pool is made only if none exists yet.
void TEngineClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  routine_ = std::make_unique<D3DRoutineClass>();
  _Set(BRU_ROOT);
  SetName("3DEngine");
  viewports_ = std::make_unique<TViewportClass>();
  mainViewport_ = viewports_->AddViewport(nullptr, nullptr);
  SetViewportIndex(mainViewport_);
  engineFlags_ = 0;
  renderToTexture_ = false;
  frameCopying_ = false;
  cursor_ = nullptr;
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
  // Without a maker cursor_ stays null and GetCursor answers -1; the other uses of the cursor here
  // allow for that.
  if (gRenderUnitMakers.cursor) {
    cursor_ = gRenderUnitMakers.cursor(this);
    AddChild(cursor_);
    LinkSubscriber(cursor_);
  } else {
    WriteLog("TEngineClass.Init: cursor not available yet");
  }
  // Fetched just to log its absence. Nothing is kept: Render and shipsOps ask for the interface
  // again on each call, so one that appears later is picked up.
  IGameInterface* game = nullptr;
  GetGameInterface(game);
  if (!game) WriteLog("TEngineClass.Init: game operations not available yet");
  postEffect_ = nullptr;
  captureRequest_ = false;
  SetRenderRootLink(this);
}

void TEngineClass::Free() {
  // The link is dropped only while it still points here, so a root that has since taken its place
  // keeps its own.
  if (GetRenderRootLink() == this) SetRenderRootLink(nullptr);
  // The cursor survives every clean-up of the children: it goes with the root.
  if (cursor_ && !cursor_->IsReleased()) {
    // The qualified name calls the base class's DiscardBRU directly, whatever the cursor's own
    // class may override.
    cursor_->TBaseRenderUnit::DiscardBRU();
    cursor_->Release();
  }
  cursor_ = nullptr;
  // The capture threads end before the texture they read goes.
  capture_.reset();
  if (postQuad_) postQuad_->Free();
  postQuad_ = nullptr;
  // The pool treats its initiator's end as a fault: it goes first.
  if (renderListPool_) renderListPool_->Free();
  renderListPool_ = nullptr;
  if (gEngine == this) gEngine = nullptr;
  // The base clean-up comes last, after the cursor, the capture, the quad and the pool have gone
  // while the root was still whole.
  TBaseRenderUnit::Free();
}

// The pool's slot holds a bare pointer and entries_ owns the object. Holding the entries through
// unique_ptr keeps their addresses fixed when the vector grows, so pointers in earlier slots stay
// good.
void TEngineClass::InitObject(ManagedObjectClass* slot) {
  entries_.push_back(std::make_unique<RenderListUnitClass>());
  slot->SetDataObject(entries_.back().get());
}

void TEngineClass::GetRenderListUnit(ManagedObjectClass*& entry) {
  entry = renderListPool_->GetObject();
}

// Takes a slot, fills it and appends it to the list being walked, or to renderList_ when no walk
// is running. The entry holds a bare unit pointer, so the unit must stay alive until
// ExecuteRenderList has run it. Both fields are rewritten because slots are reused from frame to
// frame.
void TEngineClass::QueueRenderEntry(TBaseRenderUnit* unit, int16_t kind) {
  ManagedObjectClass* slot = nullptr;
  GetRenderListUnit(slot);
  auto* entry = static_cast<RenderListUnitClass*>(slot->GetDataObject());
  entry->unit = unit;
  entry->kind = kind;
  (walkedList_ ? *walkedList_ : renderList_).push_back(slot);
}

// Puts one unit and its subtree into the frame lists. Drawing entries go in before the children
// and restoring entries after them, so states nest. For a parent P with a child C, both plain
// units of group 0 in the opaque pass, the third list gets: render P, render C, restore C, restore
// P.
void TEngineClass::queueFrameLists(TBaseRenderUnit* unit) {
  const TBaseRenderUnit::RenderWalk walk = unit->GetRenderWalk();
  // Such a unit is asked once per list and queues what it wants through RenderInList. The walk
  // does not go on to its children, so queuing them is left to the unit.
  if (walk == TBaseRenderUnit::RenderWalk::Own) {
    for (FrameList& list : frameLists_) {
      walkedList_ = &list.entries;
      unit->RenderInList(list.group, list.pass);
    }
    return;
  }
  // As above, but asked just for the blend list of its own group: a unit of group 0 is called for
  // the fourth list alone.
  if (walk == TBaseRenderUnit::RenderWalk::OwnBlend) {
    for (FrameList& list : frameLists_) {
      if (list.pass != RENDER_PASS_BLEND || list.group != unit->GetRenderGroup()) continue;
      walkedList_ = &list.entries;
      unit->RenderInList(list.group, list.pass);
    }
    return;
  }
  // Remembers which lists got a drawing entry, so that exactly those get the matching restoring
  // entry. Its size must follow frameLists_. A group 0 unit skipped in the opaque pass ends with
  // false, false, false, true.
  bool queued[4] = {};
  if (walk == TBaseRenderUnit::RenderWalk::Queued)
    for (size_t i = 0; i < 4; ++i) {
      queued[i] = unit->GetRenderGroup() == frameLists_[i].group && !unit->IsSkippedInPass(frameLists_[i].pass);
      if (!queued[i]) continue;
      walkedList_ = &frameLists_[i].entries;
      QueueRenderEntry(unit, RL_RENDER);
    }
  // Children are visited even when the unit itself queued nothing; this is how the tree under the
  // root is reached, the root being skipped in both passes. SubtreeMayQueue cuts off branches that
  // have nothing to give.
  unit->ForEachChildFetched([this](TBaseRenderUnit* child) {
    if (child->SubtreeMayQueue()) queueFrameLists(child);
  });
  for (size_t i = 0; i < 4; ++i) {
    if (!queued[i]) continue;
    // Set again because the walk through the children has moved walkedList_ on to other lists.
    walkedList_ = &frameLists_[i].entries;
    QueueRenderEntry(unit, RL_RESTORESTATES);
  }
}

void TEngineClass::Render() {
  renderedCount_ = 0;
  TBaseRenderUnit* environment = nullptr;
  // Refreshed before the walk, so HasEnvironment answers for this frame while units are being
  // queued.
  hasEnvironment_ = RE_GetEnvironment(environment);
  // Group 1 (sky, far environment) before group 0; opaque before blend: one
  // walk fills each list as a walk of its own would. No unit moves a camera
  // on the way.
  {
    const CameraViewsHeld held;
    queueFrameLists(this);
  }
  // From here on QueueRenderEntry appends to renderList_ again. Left set, it would send later
  // entries into a frame list that has already been joined.
  walkedList_ = nullptr;
  // Joins the lists in drawing order. With 2, 0, 5 and 1 entries, renderList_ gets them at 0-1,
  // none, 2-6 and 7. Clearing keeps each vector's memory for the next frame.
  for (FrameList& list : frameLists_) {
    renderList_.insert(renderList_.end(), list.entries.begin(), list.entries.end());
    list.entries.clear();
  }
  ExecuteRenderList();
  // The registry's list is a snapshot of this frame's tree.
  IGameInterface* game = nullptr;
  GetGameInterface(game);
  IShipsOps* ships = nullptr;
  if (game) game->GetShipsOps(ships);
  if (ships) ships->ClearCache();
  if (IRenderOps* renderOps = GetRenderOps()) renderOps->ClearRenderers();
}

// Asks afresh on each call and logs the caller's name when there is no registry, so callers need
// only test for null.
IShipsOps* TEngineClass::shipsOps(const char* caller) {
  IGameInterface* game = nullptr;
  GetGameInterface(game);
  IShipsOps* ships = nullptr;
  if (game) game->GetShipsOps(ships);
  if (!ships) WriteLog(std::string(caller) + ": the ships registry is not available yet");
  return ships;
}

TBaseRenderUnit* TEngineClass::CreateShipBRU(const std::string& meshId, const std::string& name) {
  IShipsOps* ships = shipsOps("TEngineClass.CreateShipBRU");
  return ships ? ships->CreateShip(meshId, name) : nullptr;
}

bool TEngineClass::FindShipBRUByName(const std::string& name, TBaseRenderUnit*& unit) {
  unit = nullptr;
  IShipsOps* ships = shipsOps("TEngineClass.FindShipBRUByName");
  return ships && ships->FindShipByName(name, unit);
}

// The unit is both question and answer: the caller passes the pointer to check. It is cleared here
// only when no registry can confirm it, otherwise the registry decides.
bool TEngineClass::FindShipBRU(TBaseRenderUnit*& unit) {
  IShipsOps* ships = shipsOps("TEngineClass.FindShipBRU");
  if (!ships) unit = nullptr;
  return ships && ships->FindShipBRU(unit);
}

void TEngineClass::ExecuteRenderList() {
  // Each entry draws a unit far in memory from the last one's: the class of
  // the unit a few entries ahead, and for a drawing its world matrix and the
  // last frame's, which the drawing copies it to, are fetched while this one
  // draws. Either matrix may straddle two lines. An entry that sets or
  // restores states reads them through the unit: where the unit keeps them
  // is fetched with the unit, the states themselves once that has come.
  constexpr size_t kAhead = 6;
  // Shorter than kAhead on purpose of order: the unit was requested at six entries ahead, so at
  // three its pointer to the states can be read and followed.
  constexpr size_t kStatesAhead = 3;
  const auto entry = [this](size_t i) { return static_cast<RenderListUnitClass*>(renderList_[i]->GetDataObject()); };
  // Address of the matrix's last byte. A matrix is 64 bytes, so unless it starts on a cache line
  // boundary its end lies in the next line and needs a fetch of its own.
  const auto lastByte = [](const D3DXMATRIX& matrix) { return reinterpret_cast<const char*>(&matrix + 1) - 1; };
  // The size is read again on each turn and entries are reached by index, so an entry queued
  // during a drawing is appended and still runs in this loop.
  for (size_t i = 0; i < renderList_.size(); ++i) {
    // The last six entries have nothing that far ahead. The fetches are only hints, but the
    // accessor calls do read the unit, so units further down the list must still be alive while
    // earlier ones draw.
    if (i + kAhead < renderList_.size()) {
      const RenderListUnitClass* next = entry(i + kAhead);
      const TBaseRenderUnit* ahead = next->unit;
      __builtin_prefetch(ahead);
      if (next->kind == RL_RENDER) {
        __builtin_prefetch(&ahead->WorldMatrix());
        __builtin_prefetch(lastByte(ahead->WorldMatrix()));
        // The second argument 1 asks for the line for writing, since the drawing copies the world
        // matrix into this one.
        __builtin_prefetch(&ahead->PrevFrameMatrix(), 1);
        __builtin_prefetch(lastByte(ahead->PrevFrameMatrix()), 1);
      } else {
        __builtin_prefetch(&ahead->KeptRenderStates());
      }
    }
    if (i + kStatesAhead < renderList_.size()) {
      const RenderListUnitClass* next = entry(i + kStatesAhead);
      if (next->kind != RL_RENDER)
        if (const IRenderStatesInterface* states = next->unit->KeptRenderStates()) __builtin_prefetch(states);
    }
    entry(i)->Execute();
  }
  // The slots go back last taken first, so the next frame takes the same
  // slots in the same order, next to each other in memory: a list holding
  // every slot in use is returned from the top down; any other one by slot.
  if (renderListPool_ && renderListPool_->GetCount() == static_cast<int32_t>(renderList_.size()))
    for (size_t n = renderList_.size(); n > 0; --n) renderListPool_->ReleaseObject(static_cast<int32_t>(n) - 1);
  else
    for (auto slot = renderList_.rbegin(); slot != renderList_.rend(); ++slot) (*slot)->Release();
  renderList_.clear();
}

void TEngineClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Drops the pointer when the cursor reports its own end, so Free and GetCursor do not touch a
  // unit that has gone.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) RE_ClearIfSameObject(sender, cursor_);
  TBaseRenderUnit::Message(sender, msg, param);
}

void TEngineClass::Tick(float dt) {
  frameTime_ = dt;
  totalTime_ += dt;
}

// Needs the device, so it comes after RE_InitDevices and does nothing without one. The main
// viewport takes the rectangle the device starts with.
void TEngineClass::CreateDrawObjects() {
  if (!gD3D || !gD3DDevice) return;
  D3DVIEWPORT9 viewport{};
  gD3DDevice->GetViewport(&viewport);
  viewports_->SetViewportRect(mainViewport_, viewport);
  viewports_->FollowGameCamera(mainViewport_);
  gD3DDevice->GetDeviceCaps(&caps_);
  WriteLog("RENDER ENGINE: CreateDrawObjects: ");
  WriteLog("Device capables: ");
  WriteLog("Texture size: " + IntToText(caps_.MaxTextureWidth) + " x " + IntToText(caps_.MaxTextureHeight));
  WriteLog("Max lights: " + IntToText(caps_.MaxActiveLights));
  // Shader versions compare as plain numbers because the macro puts the major number above the
  // minor: 2.0 is 0xFFFF0200, 1.4 is 0xFFFF0104 and 3.0 is 0xFFFF0300.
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

void TEngineClass::ApplyRootViewport() {
  viewports_->Apply(GetViewportIndex());
}

void TEngineClass::BeginScene() {
  // Direct3D refuses a BeginScene inside an open scene, so the flag makes a second call do
  // nothing. EndScene clears it.
  if (engineFlags_ & ENGINE_SCENE_BEGUN) return;
  HRESULT result = gD3DDevice->BeginScene();
  if (FAILED(result)) ReportHResult("Failed RE_BeginScene ", result, "mhl");
  engineFlags_ |= ENGINE_SCENE_BEGUN;
}

// Draws one frame between BeginScene and EndScene. In texture mode the scene goes into the first
// texture, then the device's own target is put back and the quad draws the texture onto it.
void TEngineClass::RenderFrame() {
  if (renderToTexture_)
    CheckResult(gD3DDevice->SetRenderTarget(0, renderTargetSurfaces_[0]), kRenderTargetFailure, "mhl");
  // Has to follow SetRenderTarget, which resets the viewport to the whole of the new target.
  ApplyRootViewport();
  // In texture mode only the depth is cleared, so the texture keeps its earlier colours wherever
  // the scene does not draw.
  if (!renderToTexture_) ClearTarget(kSceneClearColour);
  ClearZBuffer(1.0f);
  Render();
  if (renderToTexture_) {
    IDirect3DSurface9* deviceTarget = nullptr;
    routine_->GetRenderTargetSurface(deviceTarget);
    CheckResult(gD3DDevice->SetRenderTarget(0, deviceTarget), kRenderTargetFailure, "mhl");
    drawPostQuad();
  }
  if (gAsyncObjectsMan) gAsyncObjectsMan->WaitIdle();
  // The child lists are packed only now, after the walk and the drawing are over and the
  // asynchronous work has been waited for.
  CleanChildLists();
  // Applied once more for whatever draws next, as switching the target back has reset the
  // viewport.
  ApplyRootViewport();
}

void TEngineClass::drawPostQuad() {
  if (!postQuad_) return;
  ROMaterialClass* subset = postQuad_->GetMaterial(0);
  // Set anew for each frame, so a change of the controller's shader shows at once. Without a
  // controller the subset keeps the shader it already has, at first the one from kPostQuadShader.
  if (postEffect_) subset->SetShader(postEffect_->GetShader());
  TexturePropertiesClass* stage = subset->GetTextureProp(0);
  stage->SetTexture(renderTargetNodes_[0]);
  // Point sampling fits because quad and texture were made with the same size, one texel to a
  // pixel; linear filtering could only soften the picture.
  stage->SetFilters(D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE);
  postQuad_->Render();
}

void TEngineClass::EnableRenderToTexture(bool on) {
  if (on && renderToTexture_) return;
  renderToTexture_ = on;
  if (!gD3DDevice) return;
  D3DVIEWPORT9 viewport{};
  gD3DDevice->GetViewport(&viewport);
  // The first texture stands for the pair. Both take the viewport's size at this moment and keep
  // it, since later calls find them made.
  if (!renderTargetTextures_[0]) {
    const auto format = static_cast<D3DFORMAT>(gConfig.backBufferFormat);
    CheckResult(gD3DDevice->CreateTexture(viewport.Width, viewport.Height, 1, D3DUSAGE_RENDERTARGET, format,
                                          D3DPOOL_DEFAULT, &renderTargetTextures_[0], nullptr),
                "TEngineClass.EnableRenderToTexture: tex1", "mhl");
    CheckResult(gD3DDevice->CreateTexture(viewport.Width, viewport.Height, 1, D3DUSAGE_DYNAMIC, format,
                                          D3DPOOL_SYSTEMMEM, &renderTargetTextures_[1], nullptr),
                "TEngineClass.EnableRenderToTexture: tex2", "mhl");
  }
  if (!postQuad_ && renderTargetTextures_[0] && renderTargetTextures_[1])
    createPostQuad(viewport.Width, viewport.Height);
}

void TEngineClass::createPostQuad(UINT width, UINT height) {
  // GetSurfaceLevel adds a reference to each surface, which the destructor releases.
  CheckResult(renderTargetTextures_[0]->GetSurfaceLevel(0, &renderTargetSurfaces_[0]), "RE0x1", "mhl");
  CheckResult(renderTargetTextures_[1]->GetSurfaceLevel(0, &renderTargetSurfaces_[1]), "RE0x2", "mhl");
  postQuad_ =
      TRenderObject::CreateWithLayout(D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC, 1, RO_SCREENQUAD, 0, kPostQuadStates, 0);
  ROMaterialClass* subset = postQuad_->GetMaterial(0);
  subset->SetTexturingTechnique(kPostQuadTechnique);
  subset->SetShaderByName(kPostQuadShader);
  if (gTextureManager) gTextureManager->AddTexture("renderTarget.avi", renderTargetTextures_[0], renderTargetNodes_[0]);
  subset->SetTexture(0, renderTargetNodes_[0]);
  void* data = nullptr;
  // The quad's corners are written once, here; if the lock fails they are left unwritten.
  if (SUCCEEDED(postQuad_->LockVertices(data, 0, 4, 0)) && data) {
    auto* vertices = static_cast<TTLVertex*>(data);
    // Positions are in pixels and texture coordinates run from 0 to 1. At 800 x 600 the last
    // corner is at 800, 600 with coordinates 1, 1.
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Strip order: down the left edge, then down the right.
    SetTLVertex(vertices[0], 0xFFFFFFFF, 0, 0, 0.9f, 1.0f, 0, 0);
    SetTLVertex(vertices[1], 0xFFFFFFFF, 0, h, 0.9f, 1.0f, 0, 1);
    SetTLVertex(vertices[2], 0xFFFFFFFF, w, 0, 0.9f, 1.0f, 1, 0);
    SetTLVertex(vertices[3], 0xFFFFFFFF, w, h, 0.9f, 1.0f, 1, 1);
    postQuad_->UnlockVertices();
  }
  // Nothing in the frame writes to the twin; it is registered all the same.
  if (gTextureManager)
    gTextureManager->AddTexture("renderTarget2.avi", renderTargetTextures_[1], renderTargetNodes_[1]);
}

bool TEngineClass::GetLaserByFromBRU(TBaseRenderUnit* fromUnit, TBaseRenderUnit*& laser) {
  laser = nullptr;
  if (!fromUnit) {
    ReportError("TEngineClass.GetLaserByFromBRU: _bruFrom=nil", "mhl");
    return false;
  }
  for (TBaseRenderUnit* child : childs_) {
    // The list can hold null entries until it is packed at the end of a frame.
    if (!child || !child->_Is(BRU_LASER)) continue;
    // The flag alone does not give access to the laser interface, which is not a base of
    // TBaseRenderUnit, so the cast looks it up at run time and gives null when the class lacks it.
    auto* effect = dynamic_cast<IFXLaser*>(child);
    if (effect && effect->GetFromBRU() == fromUnit) {
      laser = child;
      return true;
    }
  }
  return false;
}

int32_t TEngineClass::GetCursor(TBaseRenderUnit*& cursor) const {
  cursor = cursor_;
  return cursor_ ? 0 : -1;
}

// Tries the full clean-up, then falls back to packing alone if that throws. A standard exception
// is reported and goes no further, so the frame can carry on.
void TEngineClass::CleanChildLists() {
  try {
    CleanAndPackChildLists();
    return;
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
  // Lets callers such as the device release ask for the end of a scene without knowing whether one
  // is open.
  if (!(engineFlags_ & ENGINE_SCENE_BEGUN)) return;
  // Cleared first: the report's display release ends the scene too.
  engineFlags_ &= ~ENGINE_SCENE_BEGUN;
  HRESULT result = gD3DDevice->EndScene();
  if (FAILED(result)) ReportHResult("Failed d3dd.EndScene() ", result, "mhl");
}

void TEngineClass::Present() {
  if (!gD3DDevice) return;
  // The copy is made ahead of Present because, depending on the swap effect, the back buffer's
  // contents may be lost after it. GetRenderTargetData needs a system-memory surface of the same
  // size and format as the target.
  if (frameCopying_ && captureSurface_) {
    IDirect3DSurface9* renderTarget = nullptr;
    routine_->GetRenderTargetSurface(renderTarget);
    if (renderTarget) gD3DDevice->GetRenderTargetData(renderTarget, captureSurface_);
    // Capture threads read only the memory copy made here, on this thread.
    if (capture_) capture_->TakeFrame();
  }
  gD3DDevice->Present(nullptr, nullptr, nullptr, nullptr);
  // The screenshot starts from the frame copied just above, and clearing the request keeps it to
  // one. Copying then stops if the capture object says it is switched off, so a running recording
  // goes on.
  if (captureRequest_ && capture_) {
    capture_->BeginScreenshot();
    captureRequest_ = false;
    if (capture_->CaptureSwitchedOff()) frameCopying_ = false;
  }
}

void TEngineClass::ClearTarget(D3DCOLOR colour) {
  // Without rectangles Clear covers the current viewport, not the whole target, so the viewport
  // must be applied first.
  CheckResult(gD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), "TEngineClass.ClearTarget", "mhl");
}

void TEngineClass::ClearZBuffer(float z) {
  CheckResult(gD3DDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, z, 0), "TEngineClass.ClearZBuffer", "mhl");
}

// Makes the texture, its surface and the capture object on first use and then just switches the
// copying. If the texture cannot be made, it returns with the switch as it was.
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
  // Present stops copying frames from here on. The texture and the capture object stay for the
  // next recording.
  frameCopying_ = false;
  capture_->EndCapture();
}

void TEngineClass::CaptureFrame() {
  // Only a request: Present makes the copy and starts the screenshot, so the picture is of the
  // next frame presented.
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

// The unit's own lights are added whatever the mask says; bit 2 adds the suns and bit 4 the lamps,
// so a mask of 6 gives both. All go into kUnitLightsGroup. AddPointLight may return null, so the
// specular colour is set only on a slot actually given.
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
  if (mask & 2) addSunLights(manager);
  if (mask & 4) addLampLights(unit, manager);
}

void TEngineClass::addSunLights(TLightManager* manager) {
  TSunLight sun{};
  // Counts up until the pointer answers false, so there is no separate count of suns. The default
  // answers false at once and adds none.
  for (int32_t i = 0; RE_GetEnvironmentSun(i, sun); ++i)
    if (D3DLIGHT9* slot = manager->AddPointLight(kUnitLightsGroup, sun.position, sun.lightColour, 1.0f, 0.0f))
      slot->Specular = sun.colour;
}

void TEngineClass::addLampLights(TBaseRenderUnit* unit, TLightManager* manager) {
  const std::vector<TBaseRenderUnit*>* children = unit->ChildsBRU();
  if (!children) return;
  for (TBaseRenderUnit* child : *children) {
    if (!child || !child->_Is(BRU_LAMP)) continue;
    auto* lamp = dynamic_cast<ILampLight*>(child);
    // A range of 0 means no light, and skipping it also keeps the division below from dividing by
    // zero.
    if (!lamp || lamp->GetLightRange() == 0.0f) continue;
    const float intensity = lamp->GetIntensity();
    D3DXCOLOR colour(lamp->GetColor());
    // Intensity scales the colour channels and leaves alpha alone. A red of 128 is about 0.5 as a
    // float, and at intensity 0.5 becomes about 0.25.
    colour.r *= intensity;
    colour.g *= intensity;
    colour.b *= intensity;
    D3DVECTOR position;
    child->GetPosition(position);
    // The reciprocal of the range goes in where the other lights pass 1.0: a range of 50 gives
    // 0.02.
    manager->AddPointLight(kUnitLightsGroup, position, colour, 1.0f / lamp->GetLightRange(), 0.0f);
  }
}

void TEngineClass::RemoveLights(uint16_t mask) {
  viewports_->GetLightManager()->RemoveLights(mask);
}

bool TEngineClass::GetSunAmbient(D3DCOLOR& out) {
  const TEnvironmentSet* set = nullptr;
  // On false the output is left untouched, so callers must test the result before using the
  // colour.
  if (!RE_GetEnvironmentSet(set) || !set) return false;
  out = set->SceneColorARGB;
  return true;
}

// Lua entry points. The 0 is the number of results handed to Lua, and without a root the call does
// nothing.
int engine_Zk1(lua_State*) {
  if (gEngine) gEngine->StartCapture();
  return 0;
}

int engine_Zk2(lua_State*) {
  if (gEngine) gEngine->StopCapture();
  return 0;
}

namespace {

// The core's screen queries (the cursor's pick ray) read the projection the
// device draws with.
class TDeviceProjection : public IDeviceProjection {
 public:
  // When the device is missing or refuses, the caller still gets a defined matrix, the identity,
  // along with the report.
  void GetProjectionMatrix(D3DMATRIX& out) override {
    if (gD3DDevice && SUCCEEDED(gD3DDevice->GetTransform(D3DTS_PROJECTION, &out))) return;
    out = IdentityMatrix;
    ReportError("ScreenPointToRay: no device projection", "");
  }
};

// The render root's share of the core's start-up, frame and tick.
class TEngineCoreRender : public ICoreRender {
 public:
  // The order matters: the root must exist before its routine can create the device, and
  // CreateDrawObjects reads the viewport and capabilities from that device.
  void Initialize(HWND window) override {
    RE_CreateCounters();
    RE_CreateBRUTickMan();
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
    gEngine->GetD3DRoutine()->RE_InitDevices(window);
    gEngine->CreateDrawObjects();
    // Static because SetDeviceProjection is given its address, which has to outlive this call.
    static TDeviceProjection deviceProjection;
    SetDeviceProjection(&deviceProjection);
  }
  // This and the other plain forwards do not test gEngine, so they may be called only after
  // Initialize. DeviceReady tells whether root and device are there.
  void BeginScene() override { gEngine->BeginScene(); }
  void RenderFrame() override { gEngine->RenderFrame(); }
  void ApplyRootViewport() override { gEngine->ApplyRootViewport(); }
  void EndScene() override { gEngine->EndScene(); }
  void Present() override { gEngine->Present(); }
  void NextFrame() override { gRenderFrameCounter->NextFrame(); }
  void SortRootChildren() override { gEngine->SortChildren(); }
  // A null unit stands for the root, which transforms the whole tree.
  void SmartTransform(TBaseRenderUnit* unit) override { (unit ? unit : gEngine)->SmartTransform(nullptr); }
  void UpdateUpdaters(float dt) override { gUpdaterManager->Update(nullptr, dt); }
  void TickTree(float dt) override { gEngine->TickTree(dt); }
  // Shutdown: recording ends and the files being written are finished
  // before the process goes.
  void StopCapture() override {
    // May be called when the root was never made or has already been freed, as Free clears
    // gEngine.
    if (!gEngine) return;
    gEngine->StopCapture();
    if (CaptureClass* capture = gEngine->GetCapture()) capture->FinishWrites();
  }
  // Only a begun scene is ended: a fatal report outside one adds no refused
  // call to the error log.
  void ReleaseDevices() override {
    if (gEngine && gD3DDevice) gEngine->EndScene();
    D3DRoutineClass::ReleaseDevices();
  }
  bool DeviceReady() override { return gEngine && gD3DDevice; }
};

}  // namespace

ICoreRender* RE_EngineCoreRender() {
  // One object for the whole run, built on the first call, so the returned pointer stays good and
  // the caller does not own it.
  static TEngineCoreRender seam;
  return &seam;
}
