// Video renderer: plays one clip through the video texture library and shows
// its frames as a texture, or drawn by itself as a screen quad.
#pragma once

#include <cstdint>
#include <string>

#include "core/EngineObject.h"
#include "render/RE_TextureManager.h"
#include "render/RE_Updater.h"

class IZkTextureRendererAbstractClass;
class IGameEvent;
class IMediaControl;
class IMediaPosition;
class IMediaSeeking;
class IMediaEvent;
class TRenderObject;

class VideoRendererClass : public TEngineObject, public IZkVideoRenderer, public IUpdatableInterface {
 public:
  // Binds the library (fatal when it or its export is missing) and makes the
  // quad; the engine's own Direct3D objects are passed to the library.
  VideoRendererClass(IDirect3D9* d3d, IDirect3DDevice9* device);

  void Play() override;   // rewinds to 0; nothing before Load
  void Stop() override;   // raises the end event unless already stopped
  void Pause() override;  // keeps the position and the updater registration
  void Render() override;
  void SetRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void SetVisible(bool visible) override { visible_ = visible; }
  double GetPosition() override;
  void SetPosition(double seconds) override;  // clamped to the stop time
  double GetStopTime() override;
  void SetEndEvent(IEngineObject* event) override;
  void Load(const std::u16string& fileName) override;
  void GetTexture(IDirect3DTexture9*& texture) override;
  void SetLoop(bool loop) override { loop_ = loop; }

  void Tick(float dt) override;  // the updater's step: the end of the clip
  void AfterTick() override {}
  TEngineObject* _GetSelf() override { return this; }

  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;

  bool IsUpdating();  // registered with the engine's updater
  int32_t GetState() const { return state_; }
  TRenderObject* GetQuad() const { return quad_; }
  IZkTexture* GetDisplayTexture() const { return texture_; }  // the quad's stage-0 texture node
  const std::string& GetName() const { return name_; }

 private:
  void initTextureRenderer(IDirect3D9* d3d, IDirect3DDevice9* device);
  TRenderObject* createQuad();
  void setTimeFormat(const GUID& format);
  void fireEndEvent();
  void startUpdates();
  void stopUpdates();

  bool loop_ = false;
  int32_t state_ = 0;  // 0 stopped, 1 paused, 2 running
  IMediaControl* mediaControl_ = nullptr;
  IMediaPosition* mediaPosition_ = nullptr;
  IMediaSeeking* mediaSeeking_ = nullptr;
  IMediaEvent* mediaEvent_ = nullptr;
  IGameEvent* endEvent_ = nullptr;
  IEngineObject* endEventObject_ = nullptr;  // the same object, subscribed so a freed event is dropped
  TRenderObject* quad_ = nullptr;
  IZkTexture* texture_ = nullptr;
  bool visible_ = true;
  IZkTextureRendererAbstractClass* texRen_ = nullptr;
  std::string name_;
};

// Installs the maker of ".avi" textures' players: a VideoRendererClass.
void RE_InstallVideoRenderer();
