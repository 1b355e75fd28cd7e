// Textures loaded once by name under the data folder's "TEXTURES/" folder,
// with extension search, a checker in place of missing files, video
// textures, size dividers and DXT1 storage of opaque colour formats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d9/D3D9.h"

class TextureManagerClass;

// A playable video whose frames land in a Direct3D texture.
class IZkVideoRenderer : public virtual IEngineObject {
 public:
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual void Render() = 0;
  virtual void SetRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;  // screen pixels
  virtual void SetVisible(bool visible) = 0;
  virtual double GetPosition() = 0;  // seconds
  virtual void SetPosition(double seconds) = 0;
  virtual double GetStopTime() = 0;                    // seconds
  virtual void SetEndEvent(IEngineObject* event) = 0;  // taken as IGameEvent
  virtual void Load(const std::u16string& fileName) = 0;
  virtual void GetTexture(IDirect3DTexture9*& texture) = 0;  // with a reference added
  virtual void SetLoop(bool loop) = 0;
};

// A managed texture.
class IZkTexture : public virtual IEngineObject {
 public:
  virtual void GetName(std::string& name) = 0;  // the lookup key
  virtual void GetFileName(std::string& fileName) = 0;
  virtual void GetRequestedName(std::string& name) = 0;
  virtual uint32_t GetMipLevels() = 0;  // 0: a full chain
  virtual D3DSURFACE_DESC GetSurfaceDesc() = 0;
  virtual void GetD3DTexture(IDirect3DTexture9*& texture) = 0;  // runs a pending reload first
  virtual void SetTexture(IDirect3DTexture9* texture) = 0;
  virtual void CreateFromFile(const std::string& key, bool mipMaps, D3DFORMAT format, const std::string& requestedName,
                              const std::string& path) = 0;
  virtual void Reload() = 0;
  virtual void ReservedOp() = 0;
  virtual void MarkForReload() = 0;
  virtual void SetDivider(int32_t divider) = 0;
};

class ITextureManager : public virtual IEngineObject {
 public:
  virtual void LoadTexture(const std::string& name, D3DFORMAT format, IZkTexture*& texture, bool mipMaps) = 0;
  virtual void LoadTextureEx(const std::string& name, int32_t divider, IZkTexture*& texture, bool mipMaps,
                             D3DFORMAT format) = 0;
  virtual void AddTexture(const std::string& name, IDirect3DTexture9* d3dTexture, IZkTexture*& texture) = 0;
  // Compares with every requested name ignoring letter case.
  virtual bool RE_FindTextureByFileName(const std::string& name, IZkTexture*& texture) = 0;
  virtual void RE_ReloadTexture(const std::string& name) = 0;
  virtual void GetDefaultTexture(IZkTexture*& texture) = 0;  // no file, no Direct3D texture
  virtual void MarkAllForReload() = 0;
};

class TextureNodeClass : public TEngineObject, public IZkTexture {
 public:
  TextureNodeClass(TextureManagerClass* manager, IDirect3DTexture9* texture, const std::string& name);

  void GetName(std::string& name) override { name = name_; }
  void GetFileName(std::string& fileName) override { fileName = fileName_; }
  void GetRequestedName(std::string& name) override { name = requestedName_; }
  uint32_t GetMipLevels() override { return mipLevels_; }
  D3DSURFACE_DESC GetSurfaceDesc() override { return surfaceDesc_; }
  void GetD3DTexture(IDirect3DTexture9*& texture) override;
  void SetTexture(IDirect3DTexture9* texture) override;
  void CreateFromFile(const std::string& key, bool mipMaps, D3DFORMAT format, const std::string& requestedName,
                      const std::string& path) override;
  void Reload() override;
  void ReservedOp() override {}
  void MarkForReload() override;
  void SetDivider(int32_t divider) override { divider_ = divider; }
  void Free() override;

  bool IsReloadPending() const { return reloadPending_; }
  int32_t GetDivider() const { return divider_; }
  IZkVideoRenderer* GetVideo() const { return video_; }
  void Detach() { manager_ = nullptr; }

 private:
  void releaseTexture();

  TextureManagerClass* manager_;
  IDirect3DTexture9* texture_ = nullptr;
  std::string requestedName_;
  std::string name_;
  std::string fileName_;
  D3DSURFACE_DESC surfaceDesc_{};
  uint32_t mipLevels_ = 0;
  IZkVideoRenderer* video_ = nullptr;
  bool reloadPending_ = true;
  bool mipMaps_ = false;
  int32_t divider_ = 1;
};

class TextureManagerClass : public TEngineObject, public ITextureManager {
 public:
  TextureManagerClass();  // entry 0 is the default texture

  void LoadTexture(const std::string& name, D3DFORMAT format, IZkTexture*& texture, bool mipMaps) override;
  void LoadTextureEx(const std::string& name, int32_t divider, IZkTexture*& texture, bool mipMaps,
                     D3DFORMAT format) override;
  void AddTexture(const std::string& name, IDirect3DTexture9* d3dTexture, IZkTexture*& texture) override;
  bool RE_FindTextureByFileName(const std::string& name, IZkTexture*& texture) override;
  void RE_ReloadTexture(const std::string& name) override;
  void GetDefaultTexture(IZkTexture*& texture) override { texture = textures_.empty() ? nullptr : textures_[0]; }
  void MarkAllForReload() override;
  void Free() override;  // detaches and frees every texture first

  const std::vector<TextureNodeClass*>& Textures() const { return textures_; }
  void RemoveNode(TextureNodeClass* node);  // every entry that is the node

 private:
  std::vector<TextureNodeClass*> textures_;
};

extern TextureManagerClass* gTextureManager;
void RE_CreateTextureManager();  // once at program start

// Makes the player of an ".avi" texture; installed by the video renderer.
// Until one is installed an ".avi" texture is a fatal report.
using VideoRendererFactory = IZkVideoRenderer* (*)(IDirect3D9* d3d, IDirect3DDevice9* device);
void RE_SetVideoRendererFactory(VideoRendererFactory factory);
