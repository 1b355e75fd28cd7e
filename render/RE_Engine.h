// The render root: the one render unit under which the whole 3D scene hangs.
// It owns the viewport list, the render list that orders a frame's drawing by
// render group and pass, the frame bracket (begin, draw, end, present) and
// the frame copy behind screenshots and frame capture.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ObjManager.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Capture.h"
#include "render/RE_D3D.h"
#include "render/RE_Shaders.h"
#include "render/RE_Viewport.h"

class IZkTexture;
class TRenderObject;

// The planet system's environment unit; false (and nil) when no planet system
// is loaded or it has none. The world installs it; until then nothing of the
// root's tree is queued.
extern bool (*RE_GetEnvironment)(TBaseRenderUnit*& unit);

// The environment's record: the sky's names, the scene colour and the suns
// (their lights are reached by index through RE_GetEnvironmentSun).
struct TEnvironmentSet {
  std::string SkyBmp;  // <model folder>environment/sky.bmp; "" when the model name has no folder
  std::string Cap1Bmp;
  std::string Cap2Bmp;
  std::string EnvFileName;        // the planet system's model file
  D3DCOLORVALUE DirLightColor{};  // the directional light of animated objects
  D3DCOLORVALUE SceneColor{};     // the model's scene colour, channel / 255
  D3DCOLORVALUE ModelEmissive{};  // emissive colour of planets, layers and ships' first materials
  D3DCOLORVALUE SceneColor2{};    // SceneColor as loading left it
  D3DVECTOR DirLightDirection{};
  D3DMATRIX SkyMatrix{};               // of the sky geometry object
  std::string SkyGeomobjName;          // lower case
  std::string SkyLuaName;              // the sky's key in the Lua mesh table
  D3DCOLOR SceneColorARGB = 0;         // D3DRS_AMBIENT of units carrying BRU2_SUNAMBIENT
  std::vector<TBaseRenderUnit*> Suns;  // the suns, in the model's light order
};
// The environment's record, read in place (units ask for it on every draw);
// false and nil without one. The world installs it.
extern bool (*RE_GetEnvironmentSet)(const TEnvironmentSet*& set);
// The Lua mesh id of the environment unit's sky. The world installs it;
// until then it logs the request and answers "".
extern std::string (*RE_GetSkyLuaMeshName)(TBaseRenderUnit* environment);
// Loads the unit's fog from the table under `key` of the Lua mesh entry of
// `meshId` (its fog component's FogLoadFromLua). The effects install it;
// until then it logs the request.
extern void (*RE_LoadUnitFog)(TBaseRenderUnit* unit, const std::string& meshId, const std::string& key);

// A sun of the environment's settings as the lights see it.
struct TSunLight {
  D3DVECTOR position;         // world position
  D3DCOLORVALUE lightColour;  // the light's diffuse colour
  D3DCOLORVALUE colour;       // the light's specular colour
};
// The sun at an index of that environment's list; false past the last one or
// without an environment. The world installs it; until then there are none.
extern bool (*RE_GetEnvironmentSun)(int32_t index, TSunLight& sun);

// A lamp unit (BRU_LAMP) as a point light of its parent's drawing.
class ILampLight {
 public:
  virtual float GetLightRange() = 0;  // 0: no light
  virtual D3DCOLOR GetColor() = 0;    // ARGB
  virtual float GetIntensity() = 0;   // 0 ... 1

 protected:
  ~ILampLight() = default;
};

// A laser effect unit (BRU_LASER): the unit that fired it.
class IFXLaser {
 public:
  virtual TBaseRenderUnit* GetFromBRU() = 0;

 protected:
  ~IFXLaser() = default;
};

// One render-list entry: what to run on which unit.
class RenderListUnitClass {
 public:
  void Execute();  // by kind; other kinds do nothing

  int16_t kind = 0;
  TBaseRenderUnit* unit = nullptr;
};

// The clear colour of the main scene: red 0.05, green 0.1, blue 0.15, alpha 0.
constexpr D3DCOLOR kSceneClearColour = 0x000D1A26;
constexpr uint64_t ENGINE_SCENE_BEGUN = 0x1;
// The post quad's material technique: the texture as it is, for the pixel shader.
constexpr int32_t kPostQuadTechnique = 133;
constexpr const char* kPostQuadShader = "data/shaders/pspost.txt";

class TEngineClass : public TBaseRenderUnit,
                     public IManagedObjectInitiator,
                     public IRenderRootLink,
                     public IRenderToTextureSwitch {
 public:
  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<TEngineClass>; }
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  bool IsSkippedInPass(int32_t pass) override { return true; }  // the root itself is never queued
  void RenderSelf() override { SetRenderStates(); }
  void Render() override;
  void Tick(float dt) override;

  void CreateDrawObjects();
  void BeginScene();
  void RenderFrame();
  // Runs the queued render-list entries in order and hands them back to the pool.
  void ExecuteRenderList();
  void ApplyRootViewport();  // also alone, when the desktop switched scene rendering off
  void EndScene();
  void Present();
  void ClearTarget(D3DCOLOR colour);
  void ClearZBuffer(float z);
  void CleanChildLists();

  void EnableCopyRenderDataToTexture(bool on);
  void StartCapture();
  void StopCapture();
  void CaptureFrame();  // the next Present saves one screenshot

  void SetPostEffectController(IPostEffectController* controller) { postEffect_ = controller; }
  // The scene goes into a texture that the post quad draws with the post
  // effect's shader; the textures and the quad, once made, stay.
  void EnableRenderToTexture(bool on) override;
  bool RenderToTexture() const { return renderToTexture_; }
  TRenderObject* GetPostQuad() const { return postQuad_; }
  IDirect3DSurface9* GetRenderTargetSurface(int i) const { return renderTargetSurfaces_[i]; }
  IZkTexture* GetRenderTargetNode(int i) const { return renderTargetNodes_[i]; }

  // The ships registry of the root's game operations: a new ship built
  // from the mesh entry under the root; a ship-like unit by strID; whether a
  // unit is a live ship-like unit of the tree (else it is cleared).
  TBaseRenderUnit* CreateShipBRU(const std::string& meshId, const std::string& name);
  bool FindShipBRUByName(const std::string& name, TBaseRenderUnit*& unit);
  bool FindShipBRU(TBaseRenderUnit*& unit);

  // The first direct child carrying BRU_LASER fired by the unit; nil is fatal.
  bool GetLaserByFromBRU(TBaseRenderUnit* fromUnit, TBaseRenderUnit*& laser);
  int32_t GetCursor(TBaseRenderUnit*& cursor) const;  // 0, or -1 without a cursor

  void IncRenderedCount() { ++renderedCount_; }
  int32_t GetRenderedCount() const { return renderedCount_; }
  bool HasEnvironment() override { return hasEnvironment_; }
  void GetDevice(IDirect3DDevice9*& device) const { device = gD3DDevice; }
  D3DRoutineClass* GetD3DRoutine() const { return routine_.get(); }
  void GetRenderListUnit(ManagedObjectClass*& entry);
  const std::vector<ManagedObjectClass*>& GetRenderList() const { return renderList_; }
  TViewportClass* GetViewports() const { return viewports_.get(); }
  int32_t GetMainViewportIndex() const { return mainViewport_; }
  float GetFrameTime() const { return frameTime_; }
  float GetTotalTime() const { return totalTime_; }
  uint64_t EngineFlags() const { return engineFlags_; }
  bool FrameCopying() const { return frameCopying_; }
  CaptureClass* GetCapture() const { return capture_.get(); }
  const D3DCAPS9& DeviceCaps() const { return caps_; }

  // IManagedObjectInitiator: each render-list slot holds one entry.
  void InitObject(ManagedObjectClass* slot) override;

  // IRenderRootLink
  void QueueRenderEntry(TBaseRenderUnit* unit, int16_t kind) override;
  IEngineObject* GetViewportCamera(int32_t viewportIndex) override;
  const D3DVIEWPORT9* GetViewportRect(int32_t viewportIndex) override;
  void AddUnitLights(TBaseRenderUnit* unit, uint64_t mask) override;
  void RemoveLights(uint16_t mask) override;
  bool GetSunAmbient(D3DCOLOR& out) override;

 protected:
  ~TEngineClass() override;

 private:
  void createPostQuad(UINT width, UINT height);
  void drawPostQuad();
  void addSunLights(TLightManager* manager);
  void addLampLights(TBaseRenderUnit* unit, TLightManager* manager);
  IShipsOps* shipsOps(const char* caller);
  void queueFrameLists(TBaseRenderUnit* unit);

  // The frame's lists in their order of drawing, filled by one walk of the
  // tree; the list entries go to while that walk runs, else none.
  struct FrameList {
    int16_t group;
    int32_t pass;
    std::vector<ManagedObjectClass*> entries;
  };
  FrameList frameLists_[4] = {
      {1, RENDER_PASS_OPAQUE, {}}, {1, RENDER_PASS_BLEND, {}}, {0, RENDER_PASS_OPAQUE, {}}, {0, RENDER_PASS_BLEND, {}}};
  std::vector<ManagedObjectClass*>* walkedList_ = nullptr;

  int32_t renderedCount_ = 0;
  uint64_t engineFlags_ = 0;
  D3DCAPS9 caps_{};
  std::vector<ManagedObjectClass*> renderList_;
  ObjManagerClass* renderListPool_ = nullptr;
  std::vector<std::unique_ptr<RenderListUnitClass>> entries_;  // the pool slots' data objects
  bool frameCopying_ = false;
  float frameTime_ = 0.0f;
  float totalTime_ = 0.0f;
  std::unique_ptr<CaptureClass> capture_;
  bool hasEnvironment_ = false;
  std::unique_ptr<D3DRoutineClass> routine_;
  bool captureRequest_ = false;
  IDirect3DTexture9* captureTexture_ = nullptr;
  IDirect3DSurface9* captureSurface_ = nullptr;
  std::unique_ptr<TViewportClass> viewports_;
  int32_t mainViewport_ = 0;
  TBaseRenderUnit* cursor_ = nullptr;
  IPostEffectController* postEffect_ = nullptr;
  bool renderToTexture_ = false;
  IZkTexture* renderTargetNodes_[2] = {};
  IDirect3DTexture9* renderTargetTextures_[2] = {};  // the target and its system-memory twin
  IDirect3DSurface9* renderTargetSurfaces_[2] = {};
  TRenderObject* postQuad_ = nullptr;
};

extern TEngineClass* gEngine;
// The render root's share of the core's frame (ICoreRender of core/Core.h);
// the start-up installs it in gCoreRender.
class ICoreRender;
ICoreRender* RE_EngineCoreRender();
