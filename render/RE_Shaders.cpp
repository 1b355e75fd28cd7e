/*
 * Loads pixel shaders from assembly text, caches them by file name and selects the one for the
 * post pass. The controller turns an effect name into a file name and asks the manager, which
 * builds a holder through its factory on the first request and returns the same holder afterwards.
 * The shared flag set there governs lifetime: it makes CreateCopy return the holder itself and
 * FreeIfNotShared do nothing.
 */
#include "render/RE_Shaders.h"

#include "core/Logs.h"

ShadersManagerClass* gShadersManager = nullptr;
PostEffectControllerClass* gPostEffectController = nullptr;

ShaderClass::ShaderClass(IDirect3DDevice9* device) : device_(device) {
  if (device_) device_->AddRef();
}

void ShaderClass::FreeIfNotShared() {
  if (!shared_) Free();
}

void ShaderClass::Free() {
  if (code_) code_->Release();
  if (messages_) messages_->Release();
  if (device_) device_->Release();
  code_ = nullptr;
  messages_ = nullptr;
  device_ = nullptr;
  TEngineObject::Free();
}

void PixelShaderClass::LoadFromFile(const std::string& fileName) {
  fileName_ = fileName;
  if (code_) code_->Release();
  if (messages_) messages_->Release();
  code_ = messages_ = nullptr;
  CheckResult(D3DXAssembleShaderFromFile(fileName.c_str(), nullptr, nullptr, 0, &code_, &messages_),
              "ShaderClass.LoadFromFile: D3DXAssembleShaderFromFile: " + fileName, "mhl");
  // Without assembled code there is no buffer to read the program from below.
  if (!code_) return;  // the report above ends the program; tests carry on without a shader
  if (pixelShader_) pixelShader_->Release();
  // Cleared first so that a failed creation leaves no pointer to the released shader.
  pixelShader_ = nullptr;
  HRESULT result = device_
                       ? device_->CreatePixelShader(static_cast<const DWORD*>(code_->GetBufferPointer()), &pixelShader_)
                       : D3DERR_INVALIDCALL;
  CheckResult(result, "ShaderClass.LoadFromFile: " + fileName, "mhl");
}

void PixelShaderClass::CreateCopy(IEngineObject* /*owner*/, IEngineObject*& copy) {
  // No reference is added here; holders let go through FreeIfNotShared, which leaves a shared
  // shader alone.
  if (shared_) {
    copy = this;
    return;
  }
  // The copy holds its own references to the same program and shader.
  auto* shader = new PixelShaderClass(nullptr);
  shader->fileName_ = fileName_;
  shader->shared_ = shared_;
  shader->code_ = code_;
  shader->messages_ = messages_;
  shader->pixelShader_ = pixelShader_;
  // Each holder's Free releases these once, so the copy needs a reference of its own to each.
  if (code_) code_->AddRef();
  if (messages_) messages_->AddRef();
  if (pixelShader_) pixelShader_->AddRef();
  copy = shader;
}

void PixelShaderClass::Free() {
  if (pixelShader_) pixelShader_->Release();
  pixelShader_ = nullptr;
  ShaderClass::Free();
}

ShadersManagerClass::ShadersManagerClass(IDirect3DDevice9* device, ShaderFactory shaderClass)
    : shaderClass_(shaderClass), device_(device) {}

void ShadersManagerClass::GetShader(const std::string& fileName, ShaderClass*& shader) {
  for (ShaderClass* cached : shaders_)
    if (cached->GetFileName() == fileName) {
      shader = cached;
      return;
    }
  shader = shaderClass_(device_);
  shader->LoadFromFile(fileName);
  // Must be set before holders get the shader, or one of them letting go would free the cached
  // object.
  shader->SetShared(true);
  shaders_.push_back(shader);
}

PostEffectControllerClass::PostEffectControllerClass(IRenderToTextureSwitch* renderRoot) : renderRoot_(renderRoot) {}

void PostEffectControllerClass::SetEffect(const std::string& effectName) {
  if (effectName == "none") {
    if (renderRoot_) renderRoot_->EnableRenderToTexture(false);
    return;
  }
  if (renderRoot_) renderRoot_->EnableRenderToTexture(true);
  // Unknown names share the plain file and therefore one cached shader. The manager must exist by
  // now, as it is used unchecked.
  effectFile_ = effectName == "grayscale" ? "data/shaders/pspost_grayscale.txt" : "data/shaders/pspost.txt";
  gShadersManager->GetShader(effectFile_, shader_);
}
