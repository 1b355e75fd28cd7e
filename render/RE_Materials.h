// Materials: fixed-function colours, a two-sided flag, texture stages built
// from a texturing technique, an optional pixel shader; read from the Lua
// "materials" table. ROMaterialClass is one subset of a render object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_Interfaces.h"

class IIndexBuffer;
class IZkTexture;
class ShaderClass;

struct TStageStateEntry {
  uint16_t stage;  // the stage the entry was added to
  D3DTEXTURESTAGESTATETYPE type;
  DWORD value;
};

struct TRenderStateEntry {
  D3DRENDERSTATETYPE state;
  DWORD value;
};

// One texture stage: texture, filters, and the states set before and after
// the draw. Lists are applied in order, so a later entry of a type wins.
class TexturePropertiesClass : public TEngineObject, public ICopyInterface {
 public:
  explicit TexturePropertiesClass(uint16_t stage);  // holds the default texture

  void SetTexture(IZkTexture* texture);  // nil: the default texture
  void GetTexture(IZkTexture*& texture) const { texture = texture_; }
  void AddRenderState(D3DRENDERSTATETYPE state, DWORD value);
  void AddStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value);
  void AddRestoreStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value);
  void SetColorOp(DWORD operation, DWORD arg1, DWORD arg2);
  void SetAlphaOp(DWORD operation, DWORD arg1, DWORD arg2);
  void SetFilters(DWORD minFilter, DWORD magFilter, DWORD mipFilter);
  void SetMipBias(float bias);
  void Apply();
  void Restore();
  void ClearStates();
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;

  uint16_t GetStage() const { return stage_; }
  float GetMipBias() const { return mipBias_; }
  DWORD GetMinFilter() const { return minFilter_; }
  DWORD GetMagFilter() const { return magFilter_; }
  DWORD GetMipFilter() const { return mipFilter_; }
  const std::vector<TStageStateEntry>& StageStates() const { return stageStates_; }
  const std::vector<TStageStateEntry>& RestoreStageStates() const { return restoreStageStates_; }
  const std::vector<TRenderStateEntry>& RenderStates() const { return renderStates_; }

 private:
  uint16_t stage_;
  IZkTexture* texture_ = nullptr;
  float mipBias_ = -1.0f;
  DWORD mipFilter_ = D3DTEXF_LINEAR;
  DWORD minFilter_ = D3DTEXF_LINEAR;
  DWORD magFilter_ = D3DTEXF_LINEAR;
  std::vector<TStageStateEntry> stageStates_;
  std::vector<TStageStateEntry> restoreStageStates_;
  std::vector<TRenderStateEntry> renderStates_;
};

class MaterialClass : public TEngineObject, public ICopyInterface {
 public:
  MaterialClass();  // three stages (0, 1, 2), technique -1

  // Rebuilds the stages (their textures are lost); 255 and above mean 10.
  void SetTexturingTechnique(int32_t technique);
  // Fatal "utt" for a number outside the technique table.
  void AddStatesForTexturingTehcnique();
  TexturePropertiesClass* GetTextureProp(int32_t stage);  // the list position; fatal beyond the list
  size_t GetTexturePropCount() const { return stages_.size(); }
  void SetTexture(int32_t stage, IZkTexture* texture);
  void GetTexture(int32_t stage, IZkTexture*& texture);

  void Apply();    // material, stages, cull mode, pixel shader
  void Restore();  // the stages' restore states only

  void SetShader(ShaderClass* shader);
  void SetShaderByName(const std::string& fileName);
  ShaderClass* GetShader() const { return shader_; }
  // The emissive colour is accepted and not used: it stays zero.
  void SetMaterialColors(D3DCOLOR diffuse, D3DCOLOR specular, D3DCOLOR ambient, D3DCOLOR emissive, float power);
  void SetD3DMaterial(const D3DMATERIAL9& material) { material_ = material; }
  void GetD3DMaterial(D3DMATERIAL9& material) const { material = material_; }
  D3DMATERIAL9* GetD3DMaterialPtr() { return &material_; }
  void SetDoubleSided() { doubleSided_ = true; }
  bool IsDoubleSided() const { return doubleSided_; }
  uint32_t GetPrimitiveCount() const { return primitiveCount_; }
  void SetPrimitiveCount(uint32_t count) { primitiveCount_ = count; }
  void AddPrimitiveCount(uint32_t count) { primitiveCount_ += count; }
  int32_t GetTexturingTechnique() const { return technique_; }
  void GetName(std::string& name) const { name = name_; }
  // Every key the named material lacks comes from the alternate; returns
  // true when the named material was not found.
  bool SetMaterialFromLua(const std::string& name, const std::string& alternateName);

  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;
  void Free() override;

  static int32_t MaterialCount();  // materials in existence

 private:
  explicit MaterialClass(std::vector<TexturePropertiesClass*> stages);  // takes the stages over
  void freeStages();
  void addStage(uint16_t stage);

  std::string name_;
  bool doubleSided_ = false;
  D3DMATERIAL9 material_{};
  std::vector<TexturePropertiesClass*> stages_;
  int32_t technique_ = -1;
  ShaderClass* shader_ = nullptr;
  uint32_t primitiveCount_ = 0;
};

// One subset of a render object: an optional index chunk and its own material.
class ROMaterialClass : public TEngineObject, public ICopyInterface {
 public:
  ROMaterialClass();

  void SetIB(IIndexBuffer* chunk);  // fatal for nil
  void GetIB(IIndexBuffer*& chunk) const { chunk = indexBuffer_; }
  IIndexBuffer* GetIB() const { return indexBuffer_; }
  // Locks the chunk's first indexCount entries with flags 0.
  void LockIB(void*& data, uint32_t indexCount);
  void UnlockIB();
  MaterialClass* GetMaterial() const { return material_; }

  void Apply() { material_->Apply(); }
  void Restore() { material_->Restore(); }
  void SetDoubleSided() { material_->SetDoubleSided(); }
  void GetD3DMaterial(D3DMATERIAL9& material) const { material_->GetD3DMaterial(material); }
  D3DMATERIAL9* GetD3DMaterialPtr() { return material_->GetD3DMaterialPtr(); }
  void SetD3DMaterial(const D3DMATERIAL9& material) { material_->SetD3DMaterial(material); }
  void GetName(std::string& name) const { material_->GetName(name); }
  uint32_t GetPrimitiveCount() const { return material_->GetPrimitiveCount(); }
  void SetPrimitiveCount(uint32_t count) { material_->SetPrimitiveCount(count); }
  void AddPrimitiveCount(uint32_t count) { material_->AddPrimitiveCount(count); }
  void GetTexture(int32_t stage, IZkTexture*& texture) { material_->GetTexture(stage, texture); }
  TexturePropertiesClass* GetTextureProp(int32_t stage) { return material_->GetTextureProp(stage); }
  void SetTexture(int32_t stage, IZkTexture* texture) { material_->SetTexture(stage, texture); }
  int32_t GetTexturingTechnique() const { return material_->GetTexturingTechnique(); }
  void SetTexturingTechnique(int32_t technique) { material_->SetTexturingTechnique(technique); }
  bool SetMaterialFromLua(const std::string& name, const std::string& alternateName) {
    return material_->SetMaterialFromLua(name, alternateName);
  }
  void SetMaterialColors(D3DCOLOR diffuse, D3DCOLOR specular, D3DCOLOR ambient, D3DCOLOR emissive, float power) {
    material_->SetMaterialColors(diffuse, specular, ambient, emissive, power);
  }
  void SetShader(ShaderClass* shader) { material_->SetShader(shader); }
  void SetShaderByName(const std::string& fileName) { material_->SetShaderByName(fileName); }

  // A copy of the index chunk (when there is one) and of the material.
  void CreateCopy(IEngineObject* owner, IEngineObject*& copy) override;
  // Releases the index chunk and frees the material, unless the material
  // was freed before (the subset hears of it and forgets it).
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

 private:
  explicit ROMaterialClass(MaterialClass* material);  // owns the material

  IIndexBuffer* indexBuffer_ = nullptr;
  MaterialClass* material_ = nullptr;
};

// Made at start-up; holds nothing.
class MaterialManClass {};
extern MaterialManClass* gMaterialMan;

// The render core's managers made with the device: buffers, textures, shader
// cache, materials and the post-effect controller.
void RE_CreateRenderManagers();
