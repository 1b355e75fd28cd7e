// Pixel shaders assembled from text files and shared by file name, and the
// controller that picks the shader of the full-screen post pass.
#pragma once

#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/D3DX_Shader.h"
#include "render/RE_Interfaces.h"

// A shader holder: the assembled program and the Direct3D shader made from it.
class ShaderClass : public TEngineObject, public ICopyInterface {
 public:
  explicit ShaderClass(IDirect3DDevice9* device);

  bool IsShared() const { return shared_; }
  void SetShared(bool shared) { shared_ = shared; }
  // How holders let go: cached (shared) shaders live until the program ends.
  void FreeIfNotShared();
  const std::string& GetFileName() const { return fileName_; }
  ID3DXBuffer* GetCode() const { return code_; }
  ID3DXBuffer* GetMessages() const { return messages_; }  // kept, never shown

  virtual void LoadFromFile(const std::string& fileName) = 0;
  virtual IUnknown* GetShader() = 0;  // the Direct3D shader object
  void Free() override;               // releases code, messages and device

 protected:
  ID3DXBuffer* code_ = nullptr;
  ID3DXBuffer* messages_ = nullptr;
  std::string fileName_;
  IDirect3DDevice9* device_ = nullptr;
  bool shared_ = false;
};

class PixelShaderClass : public ShaderClass {
 public:
  using ShaderClass::ShaderClass;
  static ShaderClass* Make(IDirect3DDevice9* device) { return new PixelShaderClass(device); }

  // Fatal ("mhl") when the file cannot be assembled or the device refuses it.
  void LoadFromFile(const std::string& fileName) override;
  IDirect3DPixelShader9* GetShader() override { return pixelShader_; }
  // A shared shader hands out itself; an unshared one a device-less holder
  // of the same program and shader object.
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;
  void Free() override;

 private:
  IDirect3DPixelShader9* pixelShader_ = nullptr;
};

// The shader cache: one shared shader per file name (exact comparison).
class ShadersManagerClass {
 public:
  using ShaderFactory = ShaderClass* (*)(IDirect3DDevice9* device);
  ShadersManagerClass(IDirect3DDevice9* device, ShaderFactory shaderClass);

  void GetShader(const std::string& fileName, ShaderClass*& shader);
  const std::vector<ShaderClass*>& Shaders() const { return shaders_; }

 private:
  std::vector<ShaderClass*> shaders_;
  ShaderFactory shaderClass_;
  IDirect3DDevice9* device_;
};

extern ShadersManagerClass* gShadersManager;  // made at start-up with gD3DDevice

// What the post-effect controller needs of the render root.
class IRenderToTextureSwitch {
 public:
  virtual void EnableRenderToTexture(bool enable) = 0;

 protected:
  ~IRenderToTextureSwitch() = default;
};

class IPostEffectController : public virtual IEngineObject {
 public:
  virtual ShaderClass* GetShader() = 0;  // nil while no effect is selected
};

class IPostEffectSelector : public virtual IEngineObject {
 public:
  // "none" switches the post pass off; "grayscale" selects the grey shader;
  // any other name the plain one.
  virtual void SetEffect(const std::string& effectName) = 0;
};

class PostEffectControllerClass : public TEngineObject, public IPostEffectController, public IPostEffectSelector {
 public:
  explicit PostEffectControllerClass(IRenderToTextureSwitch* renderRoot);

  ShaderClass* GetShader() override { return shader_; }
  void SetEffect(const std::string& effectName) override;
  const std::string& GetEffectFile() const { return effectFile_; }

 private:
  IRenderToTextureSwitch* renderRoot_;
  std::string effectFile_ = "data/shaders/pspost.txt";
  ShaderClass* shader_ = nullptr;
};

extern PostEffectControllerClass* gPostEffectController;  // made at start-up after the device
