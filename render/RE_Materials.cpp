/*
 * Turns entries of the Lua table "materials" into Direct3D 9 fixed-function state and puts that
 * state on the device for a draw. A technique number is expanded into lists of render and stage
 * states held by texture stages; textures and sampling are then loaded onto those stages, so the
 * technique has to be chosen before the textures. Apply replays the lists through the RE_Set
 * functions, and Restore afterwards puts back the few stage states that were recorded for it. A
 * render object's subset pairs one material with an index buffer chunk, and copying or freeing the
 * subset carries through to both.
 */
#include "render/RE_Materials.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "core/ConfigBin.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_Components.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_RenderOps.h"
#include "render/RE_Shaders.h"
#include "render/RE_TextureManager.h"

MaterialManClass* gMaterialMan = nullptr;

// A repeated call keeps the shader manager, material manager and post-effect controller that
// already exist, because their creation is guarded by nil checks.
void RE_CreateRenderManagers() {
  RE_CreateBuffersManager();
  RE_CreateTextureManager();
  if (!gShadersManager) gShadersManager = new ShadersManagerClass(gD3DDevice, PixelShaderClass::Make);
  if (!gMaterialMan) gMaterialMan = new MaterialManClass();
  RE_InstallComponentMakers();  // units spin and die with a linked object from here on
  // The render root (made just before) switches its post pass for the controller.
  if (!gPostEffectController) {
    // gEngine has to be set by the time this block first runs if the controller is to be attached,
    // since later calls skip the block.
    gPostEffectController = new PostEffectControllerClass(gEngine);
    if (gEngine) gEngine->SetPostEffectController(gPostEffectController);
  }
  RE_InstallRenderOps();  // roots make their sprite renderers on first request
}

namespace {

// Raised in the constructor that takes stages, to which the default one delegates, and lowered in
// MaterialClass::Free, so it counts materials not yet freed.
int32_t gMaterialCount = 0;

// ---------------------------------------------------------------------------
// Texturing techniques.

constexpr DWORD kModulateOps[3] = {D3DTOP_MODULATE, D3DTOP_MODULATE2X, D3DTOP_MODULATE4X};

// None writes nothing and leaves blending as the device has it; Off writes an explicit disable,
// needed because render states persist from one draw to the next.
enum class Blend { None, Off, Additive, Alpha };

// Blending belongs to the device and not to a texture stage, so its states are attached to stage 0
// alone and written once per Apply.
void addBlend(TexturePropertiesClass* stage0, Blend blend) {
  switch (blend) {
    case Blend::None:
      break;
    case Blend::Off:
      stage0->AddRenderState(D3DRS_ALPHABLENDENABLE, 0);
      break;
    // Source and destination are summed: 0.6 over 0.7 saturates at 1.0. Source alpha has no
    // influence here.
    case Blend::Additive:
      stage0->AddRenderState(D3DRS_ALPHABLENDENABLE, 1);
      stage0->AddRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      stage0->AddRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      break;
    // Source is weighted by its alpha, destination by the rest: 0.8 at alpha 0.25 over 0.4 gives
    // 0.2 + 0.3 = 0.5.
    case Blend::Alpha:
      stage0->AddRenderState(D3DRS_ALPHABLENDENABLE, 1);
      stage0->AddRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      stage0->AddRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
  }
}

void selectArg1(TexturePropertiesClass* stage, DWORD colorArg) {
  stage->AddStageState(D3DTSS_COLORARG1, colorArg);
  stage->AddStageState(D3DTSS_COLOROP, D3DTOP_SELECTARG1);
}

void alphaFromTexture(TexturePropertiesClass* stage) {
  stage->AddStageState(D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  stage->AddStageState(D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
}

void alphaOff(TexturePropertiesClass* stage) {
  stage->AddStageState(D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Disabling the colour operation ends the texture cascade at this stage, so stages above it need
// no states of their own. That is why techniques switch off stage 1 and leave stage 2 untouched.
void stageOff(TexturePropertiesClass* stage) {
  stage->AddStageState(D3DTSS_COLOROP, D3DTOP_DISABLE);
  alphaOff(stage);
}

// ---------------------------------------------------------------------------
// Reading the "materials" table. Names reach Lua only as quoted literals.

std::string materialValue(const std::string& material, const std::string& key) {
  // The key is appended unquoted, so it may be a path such as "maps[2].name"; it has to come from
  // the code and not from data.
  return script_GetString("materials[" + LuaQuote(material) + "]." + key);
}

// A key of the material, or of the fallback material when the first lacks it.
struct FallbackValue {
  std::string text;
  std::string readFrom;  // the material whose value was read last
};

// An empty string counts as a missing key. If the fallback lacks it too, the text stays empty and
// readFrom names the fallback, which is what the conversion message then reports.
FallbackValue valueWithFallback(const std::string& material, const std::string& fallback, const std::string& key) {
  FallbackValue value{materialValue(material, key), material};
  if (value.text.empty()) value = {materialValue(fallback, key), fallback};
  return value;
}

std::string conversionContext(const char* reader, const FallbackValue& value, const std::string& key,
                              const std::string& name, const std::string& alternate) {
  return std::string("MaterialClass.") + reader + ": script_GetVar(material[\"" + value.readFrom + "\"]." + key + ")" +
         ", _PropertyName: " + key + ", _MaterialName: " + name + ", _AlternateMaterialName: " + alternate;
}

int32_t readInt(const std::string& name, const std::string& alternate, const std::string& key) {
  FallbackValue value = valueWithFallback(name, alternate, key);
  return zks2i(value.text, conversionContext("ReadDWORDFromLUA", value, key, name, alternate));
}

float readFloat(const std::string& name, const std::string& alternate, const std::string& key) {
  FallbackValue value = valueWithFallback(name, alternate, key);
  return zks2f(value.text, conversionContext("ReadFloatFromLUA", value, key, name, alternate));
}

D3DCOLOR readColor(const std::string& name, const std::string& alternate, const std::string& key) {
  FallbackValue value = valueWithFallback(name, alternate, key);
  // The "$" marks the digits as hexadecimal for zks2i; a missing value stays empty and does not
  // become a lone "$".
  std::string hex = value.text.empty() ? std::string() : "$" + value.text;
  // "FF8000" is read as 0x00FF8000 and becomes 0xFFFF8000, while "80FF8000" is above the limit and
  // keeps its alpha of 0x80.
  auto colour = static_cast<D3DCOLOR>(zks2i(hex, conversionContext("ReadColorFromLUA", value, key, name, alternate)));
  // Six digits mean an opaque colour; exactly "FFFFFF" keeps alpha 0, as
  // the data has always been read.
  if (colour < 0x00FFFFFF) colour += 0xFF000000;
  return colour;
}

// Names are matched ignoring case. An empty or unlisted name gives 0, which is D3DFMT_UNKNOWN.
D3DFORMAT mapFormat(const std::string& text) {
  static const struct {
    const char* name;
    D3DFORMAT format;
  } kFormats[] = {{"X8R8G8B8", 22}, {"A8R8G8B8", 21}, {"R8G8B8", 20}, {"R5G6B5", 23}};
  for (const auto& entry : kFormats)
    if (SameTextIgnoreCase(text, entry.name)) return entry.format;
  return 0;
}

// Bias and filters of a map: the material's own map keys, else `fallback`'s.
void applyMapSampling(TexturePropertiesClass* stage, const std::string& name, const std::string& fallback,
                      const std::string& map) {
  // The map argument is a key prefix: "diffuse_map" reads "diffuse_map.mipbias", and "maps[2]"
  // reads "maps[2].mipbias". Bias and filters fall back one by one, so a material may override a
  // single setting.
  stage->SetMipBias(readFloat(name, fallback, map + ".mipbias"));
  const DWORD minFilter = readInt(name, fallback, map + ".minfilter");
  const DWORD magFilter = readInt(name, fallback, map + ".magfilter");
  const DWORD mipFilter = readInt(name, fallback, map + ".mipfilter");
  stage->SetFilters(minFilter, magFilter, mipFilter);
}

}  // namespace

// ---------------------------------------------------------------------------

TexturePropertiesClass::TexturePropertiesClass(uint16_t stage) : stage_(stage) {
  // Passing nil fetches the default texture, so a fresh stage has something to bind before a real
  // texture is loaded.
  SetTexture(nullptr);
}

// Nil asks for the manager's default texture. Without a texture manager the stage holds nil, and
// Apply then unbinds the device stage.
void TexturePropertiesClass::SetTexture(IZkTexture* texture) {
  if (!texture && gTextureManager) gTextureManager->GetDefaultTexture(texture);
  texture_ = texture;
}

// Entries are appended, not replaced. Apply replays them in order, so when a state is added twice
// the later value wins.
void TexturePropertiesClass::AddRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  renderStates_.push_back({state, value});
}

void TexturePropertiesClass::AddStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  stageStates_.push_back({stage_, type, value});
}

// Records the value that Restore will write. It is not read back from the device, so the caller
// has to know the state other draws expect.
void TexturePropertiesClass::AddRestoreStageState(D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  restoreStageStates_.push_back({stage_, type, value});
}

void TexturePropertiesClass::SetColorOp(DWORD operation, DWORD arg1, DWORD arg2) {
  AddStageState(D3DTSS_COLOROP, operation);
  AddStageState(D3DTSS_COLORARG1, arg1);
  AddStageState(D3DTSS_COLORARG2, arg2);
}

void TexturePropertiesClass::SetAlphaOp(DWORD operation, DWORD arg1, DWORD arg2) {
  AddStageState(D3DTSS_ALPHAOP, operation);
  AddStageState(D3DTSS_ALPHAARG1, arg1);
  AddStageState(D3DTSS_ALPHAARG2, arg2);
}

void TexturePropertiesClass::SetFilters(DWORD minFilter, DWORD magFilter, DWORD mipFilter) {
  minFilter_ = minFilter;
  magFilter_ = magFilter;
  mipFilter_ = mipFilter;
}

void TexturePropertiesClass::SetMipBias(float bias) {
  mipBias_ = bias;
}

// Sampler settings, render states, stage states and texture go out in that order. Sampler settings
// are written even when the state lists are empty.
void TexturePropertiesClass::Apply() {
  // The sampler state takes a DWORD holding the float's bits, so a numeric cast would be wrong:
  // -0.5 has to arrive as 0xBF000000.
  RE_SetSamplerState(stage_, D3DSAMP_MIPMAPLODBIAS, std::bit_cast<DWORD>(mipBias_));
  RE_SetSamplerState(stage_, D3DSAMP_MINFILTER, minFilter_);
  RE_SetSamplerState(stage_, D3DSAMP_MAGFILTER, magFilter_);
  RE_SetSamplerState(stage_, D3DSAMP_MIPFILTER, mipFilter_);
  for (const TRenderStateEntry& entry : renderStates_) RE_SetRenderState(entry.state, entry.value);
  for (const TStageStateEntry& entry : stageStates_) RE_SetTextureStageState(entry.stage, entry.type, entry.value);
  IDirect3DTexture9* d3dTexture = nullptr;
  if (texture_) texture_->GetD3DTexture(d3dTexture);
  RE_SetTexture(stage_, d3dTexture);
}

// Puts back recorded stage states and nothing else; render states, sampler settings and the
// texture stay until another draw sets them.
void TexturePropertiesClass::Restore() {
  for (const TStageStateEntry& entry : restoreStageStates_)
    RE_SetTextureStageState(entry.stage, entry.type, entry.value);
}

// Empties the state lists but keeps the texture, bias and filters.
void TexturePropertiesClass::ClearStates() {
  stageStates_.clear();
  restoreStageStates_.clear();
  renderStates_.clear();
}

void TexturePropertiesClass::CreateCopy(IEngineObject* /*owner*/, IEngineObject*& copy) {
  auto* stage = new TexturePropertiesClass(stage_);
  // Assigned directly and not through SetTexture, so a nil texture is copied as nil and not
  // swapped for the default. The texture itself is shared by both stages.
  stage->texture_ = texture_;
  stage->mipBias_ = mipBias_;
  stage->SetFilters(minFilter_, magFilter_, mipFilter_);
  stage->stageStates_ = stageStates_;
  stage->restoreStageStates_ = restoreStageStates_;
  stage->renderStates_ = renderStates_;
  copy = stage;
}

// ---------------------------------------------------------------------------

MaterialClass::MaterialClass() : MaterialClass(std::vector<TexturePropertiesClass*>()) {
  for (uint16_t stage = 0; stage < 3; ++stage) addStage(stage);
}

// Takes over the given stages, which freeStages later frees. Copies come through here so that they
// do not first get three default stages.
MaterialClass::MaterialClass(std::vector<TexturePropertiesClass*> stages) : stages_(std::move(stages)) {
  ++gMaterialCount;
}

int32_t MaterialClass::MaterialCount() {
  return gMaterialCount;
}

void MaterialClass::addStage(uint16_t stage) {
  stages_.push_back(new TexturePropertiesClass(stage));
}

void MaterialClass::freeStages() {
  for (TexturePropertiesClass* stage : stages_) stage->Free();
  stages_.clear();
}

void MaterialClass::SetTexturingTechnique(int32_t technique) {
  // Asking for the current technique keeps the stages with their textures. A real change frees
  // them, so textures set earlier are lost and have to be set again.
  if (technique == technique_) return;
  // Values from 255 up mean technique 10, the plain diffuse colour.
  technique_ = technique >= 255 ? 10 : technique;
  freeStages();
  AddStatesForTexturingTehcnique();
}

// Appends three stages and fills the first two, so stages_ has to be empty on entry; otherwise
// positions 0 and 1 would still be the old stages.
void MaterialClass::AddStatesForTexturingTehcnique() {
  for (uint16_t stage = 0; stage < 3; ++stage) addStage(stage);
  if (stages_.empty()) {
    ReportError("MaterialClass.AddStatesForTexturingTehcnique: Texture.Count=0", "mhl");
    return;
  }
  TexturePropertiesClass* stage0 = GetTextureProp(0);
  TexturePropertiesClass* stage1 = GetTextureProp(1);
  const int32_t t = technique_;
  // Picks the brightness variant by distance from the first number of a family: technique 81 with
  // modulate(80) takes index 1, MODULATE2X. The range test of the branch keeps the index within 0
  // to 2.
  const auto modulate = [&](int32_t first) { return kModulateOps[t - first]; };

  if (t == 10) {
    // Untextured: the interpolated diffuse colour passes through unchanged.
    addBlend(stage0, Blend::Off);
    selectArg1(stage0, D3DTA_DIFFUSE);
    alphaOff(stage0);
    stageOff(stage1);
  } else if (t == 20 || t == 133) {
    // Unlit: the texture colour is used without the diffuse colour.
    addBlend(stage0, Blend::Off);
    selectArg1(stage0, D3DTA_TEXTURE);
    alphaOff(stage0);
    stageOff(stage1);
  } else if (t >= 30 && t <= 32) {
    addBlend(stage0, Blend::Off);
    stage0->SetColorOp(modulate(30), D3DTA_TEXTURE, D3DTA_DIFFUSE);
    alphaOff(stage0);
    stageOff(stage1);
  } else if (t >= 40 && t <= 42) {
    // Texture times diffuse, then the second texture is added on top. Stage 1 is pointed at
    // coordinate set 0, so both textures share one set of coordinates.
    addBlend(stage0, Blend::Off);
    stage0->SetColorOp(modulate(40), D3DTA_TEXTURE, D3DTA_DIFFUSE);
    alphaOff(stage0);
    stage1->AddStageState(D3DTSS_TEXCOORDINDEX, 0);
    stage1->SetColorOp(D3DTOP_ADD, D3DTA_TEXTURE, D3DTA_CURRENT);
    alphaOff(stage1);
  } else if (t == 50 || t == 51) {
    addBlend(stage0, Blend::Additive);
    selectArg1(stage0, t == 50 ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    alphaOff(stage0);
    stageOff(stage1);
  } else if (t >= 60 && t <= 62) {
    addBlend(stage0, Blend::Additive);
    stage0->SetColorOp(modulate(60), D3DTA_TEXTURE, D3DTA_DIFFUSE);
    alphaOff(stage0);
    stageOff(stage1);
  } else if (t == 70) {
    addBlend(stage0, Blend::Alpha);
    selectArg1(stage0, D3DTA_TEXTURE);
    alphaFromTexture(stage0);
    alphaOff(stage1);
  } else if (t >= 80 && t <= 82) {
    // Alpha here is texture alpha times diffuse alpha, so a vertex or material can fade the
    // surface; the 100 family takes alpha from the texture alone.
    addBlend(stage0, Blend::Alpha);
    stage0->SetColorOp(modulate(80), D3DTA_TEXTURE, D3DTA_DIFFUSE);
    stage0->SetAlphaOp(D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    stageOff(stage1);
  } else if (t == 90) {
    // With stage 0 off there is no texture blending at all, and the diffuse colour and its alpha
    // drive the blend.
    addBlend(stage0, Blend::Alpha);
    stageOff(stage0);
    stageOff(stage1);
  } else if (t >= 100 && t <= 102) {
    addBlend(stage0, Blend::Alpha);
    stage0->SetColorOp(modulate(100), D3DTA_TEXTURE, D3DTA_DIFFUSE);
    alphaFromTexture(stage0);
    stageOff(stage1);
  } else if (t >= 110 && t <= 112) {
    addBlend(stage0, Blend::Alpha);
    stage0->SetColorOp(modulate(110), D3DTA_TEXTURE, D3DTA_DIFFUSE);
    // Doubling makes a diffuse alpha of 0.5 neutral: texture alpha 0.4 gives 0.4 × 0.5 × 2 = 0.4,
    // and larger diffuse alphas strengthen it.
    stage0->SetAlphaOp(D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    stageOff(stage1);
  } else if (t == 113) {
    // Nothing: the device keeps whatever it holds (pixel-shader materials).
  } else if (t >= 114 && t <= 116) {
    // Stage 0 samples the second coordinate set and stage 1 the first; both
    // are put back after the draw.
    addBlend(stage0, Blend::Off);
    stage0->AddStageState(D3DTSS_TEXCOORDINDEX, 1);
    stage0->AddRestoreStageState(D3DTSS_TEXCOORDINDEX, 0);
    stage0->SetColorOp(D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    alphaOff(stage0);
    stage1->AddStageState(D3DTSS_TEXCOORDINDEX, 0);
    stage1->AddRestoreStageState(D3DTSS_TEXCOORDINDEX, 1);
    // Multiplies the result of stage 0 by this stage's texture; technique 115 doubles the product,
    // so 0.5 in one texture leaves the other unchanged.
    stage1->SetColorOp(modulate(114), D3DTA_TEXTURE, D3DTA_CURRENT);
    alphaOff(stage1);
  } else if (t == 130 || t == 131) {
    // Sets blending alone; the colour and alpha operations stay as the device has them.
    addBlend(stage0, Blend::Off);
  } else if (t == 132) {
    addBlend(stage0, Blend::Off);
    GetTextureProp(3);  // a fourth stage the material never has: fatal
  } else {
    // Reached for numbers between the families, such as 33. The three stages exist by then but
    // carry no states.
    ReportError("utt", "mhl");
  }
}

// The argument is a position in stages_, not a device stage number. The two differ for stages made
// from the map array, where position 0 holds device stage 1.
TexturePropertiesClass* MaterialClass::GetTextureProp(int32_t stage) {
  // The unsigned cast lets one comparison catch negative values as well: -1 becomes 65535.
  const auto position = static_cast<uint16_t>(stage);
  if (position >= stages_.size()) {
    ReportError("MaterialClass.GetTextureProp: Texture.Count<=_stage", "mhl");
    return nullptr;
  }
  return stages_[position];
}

void MaterialClass::SetTexture(int32_t stage, IZkTexture* texture) {
  if (TexturePropertiesClass* prop = GetTextureProp(stage)) prop->SetTexture(texture);
}

void MaterialClass::GetTexture(int32_t stage, IZkTexture*& texture) {
  texture = nullptr;
  if (TexturePropertiesClass* prop = GetTextureProp(stage)) prop->GetTexture(texture);
}

void MaterialClass::Apply() {
  gD3DDevice->SetMaterial(&material_);
  for (TexturePropertiesClass* stage : stages_) stage->Apply();
  // Single-sided materials drop clockwise faces. The state is written in both cases, so a
  // double-sided material does not affect the next one.
  RE_SetRenderState(D3DRS_CULLMODE, doubleSided_ ? D3DCULL_NONE : D3DCULL_CW);
  auto* pixelShader = dynamic_cast<PixelShaderClass*>(shader_);
  // With no shader, or one that is not a pixel shader, nil is set; this returns the device to
  // fixed-function stages after a material that used a shader.
  RE_SetPixelShader(pixelShader ? pixelShader->GetShader() : nullptr);
}

void MaterialClass::Restore() {
  for (TexturePropertiesClass* stage : stages_) stage->Restore();
}

void MaterialClass::SetShader(ShaderClass* shader) {
  // Setting the held shader again has to do nothing, or the release below could free the very
  // shader being kept.
  if (shader_ == shader) return;
  if (shader_) shader_->FreeIfNotShared();
  shader_ = shader;
}

// Needs gShadersManager to exist. If the manager yields nil, the material drops its present shader
// and draws without one.
void MaterialClass::SetShaderByName(const std::string& fileName) {
  ShaderClass* shader = nullptr;
  gShadersManager->GetShader(fileName, shader);
  SetShader(shader);
}

void MaterialClass::SetMaterialColors(D3DCOLOR diffuse, D3DCOLOR specular, D3DCOLOR ambient, D3DCOLOR /*emissive*/,
                                      float power) {
  const auto toValue = [](D3DCOLOR colour) {
    // Splits ARGB bytes into floats from 0 to 1: 0xFF804020 gives red 0.502, green 0.251, blue
    // 0.125 and alpha 1.
    return D3DCOLORVALUE{((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f, (colour & 0xFF) / 255.0f,
                         ((colour >> 24) & 0xFF) / 255.0f};
  };
  material_.Diffuse = toValue(diffuse);
  material_.Specular = toValue(specular);
  material_.Ambient = toValue(ambient);
  material_.Power = power;
}

// True means the name was not found and the alternate supplied the values. False covers a normal
// load as well as a refused alternate, so it does not by itself prove success.
bool MaterialClass::SetMaterialFromLua(const std::string& name, const std::string& alternateName) {
  name_ = name;
  if (alternateName.empty()) {
    ReportError("MaterialClass.SetMaterialFromLua: _alternateMaterialName=\"\" - you must pass valid name", "mhl");
    return false;
  }
  // A material counts as present when its "id" is not empty. The alternate is checked first
  // because the reads below lean on it for missing keys.
  if (materialValue(alternateName, "id").empty()) {
    ReportError(std::string("MaterialClass.SetMaterialFromLua: IsLuaStringNotEmpty(_alternateMaterialName,"
                            "_alternateMaterialName): ") +
                    "<>" + alternateName,
                "mhl");
    return false;
  }
  bool notFound = false;
  if (materialValue(name, "id").empty()) {
    WriteErrLog("MaterialClass.SetMaterialFromLua: MATERIAL NOT FOUND: " + name + ", use " + alternateName);
    notFound = true;
  }

  // Comes before the textures are loaded, because a change of technique frees the stages and
  // whatever they hold.
  SetTexturingTechnique(readInt(name, alternateName, "texture_technique"));
  // Read from the material alone: a shader of the alternate is not inherited, and without one the
  // present shader stays.
  const std::string shader = materialValue(name, "shader");
  if (!shader.empty()) SetShaderByName(shader);
  const D3DCOLOR diffuse = readColor(name, alternateName, "diffuse_color");
  const D3DCOLOR specular = readColor(name, alternateName, "specular_color");
  const D3DCOLOR ambient = readColor(name, alternateName, "ambient_color");
  const D3DCOLOR emissive = readColor(name, alternateName, "emissive_color");
  SetMaterialColors(diffuse, specular, ambient, emissive, readFloat(name, alternateName, "power"));

  // The map array: stage i (device stage i) for maps[i].
  const std::string countText = script_GetString("length(materials[" + LuaQuote(name) + "].maps)");
  const int32_t mapCount =
      countText.empty() ? 0 : zks2i(countText, "MaterialClass.SetMaterialFromLua: length(maps) of " + name);
  if (mapCount >= kCachedStages) {
    // Stage numbers run from 1 and the device has stages 0 to 7.
    ReportError("MaterialClass.SetMaterialFromLua: " + name + ": " + IntToText(mapCount) +
                    " maps, more than the texture stages 1 to 7 allow",
                "mhl");
    return notFound;
  }
  if (mapCount > 0) {
    // The map array replaces the technique's stages, and the states they carried go with them. New
    // stages hold a texture and sampling but no stage states.
    freeStages();
    for (int32_t i = 1; i <= mapCount; ++i) {
      // Lua arrays start at 1 and the index doubles as the device stage, so maps[1] goes to device
      // stage 1 but sits at position 0, hence the i - 1 below.
      addStage(static_cast<uint16_t>(i));
      const std::string map = "maps[" + IntToText(i) + "]";
      const std::string textureName = materialValue(name, map + ".name");
      // The first entry without a name ends the loop. Its stage was already added and keeps the
      // default texture.
      if (textureName.empty()) break;
      IZkTexture* texture = nullptr;
      gTextureManager->LoadTexture(textureName, mapFormat(materialValue(name, map + ".format")), texture,
                                   materialValue(name, map + ".mipmaps") == "1");
      TexturePropertiesClass* stage = GetTextureProp(i - 1);
      stage->SetTexture(texture);
      applyMapSampling(stage, name, alternateName, map);
    }
  }

  // The single maps; which exist is decided with the alternate's help.
  const auto hasMap = [&](const char* map) {
    return !valueWithFallback(name, alternateName, std::string(map) + ".name").text.empty();
  };
  const bool luminance = hasMap("luminace_map");
  const bool light = hasMap("light_map");
  const bool opacity = hasMap("opacity_map");
  // The three maps exclude each other because each one decides what the two texture positions
  // hold.
  if ((luminance && (light || opacity)) || (light && opacity)) {
    ReportError("MaterialClass.SetMaterialFromLua: " + name + " maps error", "mhl");
    return notFound;
  }
  // Textures load at full size unless the material names a limit. With maxdivider 2 and a
  // configured divisor of 4 the divider is 2; with maxdivider 4 and a configured 2 it is also 2.
  int32_t divider = 1;
  const std::string maxDivider = materialValue(name, "maxdivider");
  if (!maxDivider.empty()) {
    divider = std::min(zks2i(maxDivider, "MaterialClass.SetMaterialFromLua: maxdivider of " + name),
                       gConfig.textureSizeDivisor);
  }
  const auto loadMap = [&](const std::string& map, int32_t position) {
    IZkTexture* texture = nullptr;
    gTextureManager->LoadTextureEx(materialValue(name, map + ".name"), divider, texture,
                                   materialValue(name, map + ".mipmaps") == "1",
                                   mapFormat(materialValue(name, map + ".format")));
    TexturePropertiesClass* stage = GetTextureProp(position);
    stage->SetTexture(texture);
    // Sampling keys missing here come from the material "checker" and not from the caller's
    // alternate, unlike in the map array above.
    applyMapSampling(stage, name, "checker", map);
  };
  if (luminance) {
    // Base at position 0 and luminance at 1 match techniques 40 to 42, which add the second
    // texture to the lit first one.
    loadMap("diffuse_map", 0);
    loadMap("luminace_map", 1);
  } else if (light) {
    // The reverse order matches techniques 114 to 116, where stage 0 samples the second coordinate
    // set for the light map and stage 1 the first for the diffuse map.
    loadMap("light_map", 0);
    loadMap("diffuse_map", 1);
  } else if (opacity) {
    loadMap("opacity_map", 0);
    loadMap("opacity_map", 1);
  } else {
    loadMap("diffuse_map", 0);
  }
  return notFound;
}

// Stages are duplicated, so changing states on the copy leaves the original alone, while the
// textures remain shared.
void MaterialClass::CreateCopy(IEngineObject* owner, IEngineObject*& copy) {
  std::vector<TexturePropertiesClass*> stages;
  for (TexturePropertiesClass* stage : stages_) {
    IEngineObject* stageCopy = nullptr;
    stage->CreateCopy(owner, stageCopy);
    // GetSelf is needed before the cast: IEngineObject is a virtual base, and static_cast cannot
    // go down from one.
    stages.push_back(static_cast<TexturePropertiesClass*>(stageCopy->GetSelf()));
  }
  auto* material = new MaterialClass(std::move(stages));
  material->name_ = name_;
  material->doubleSided_ = doubleSided_;
  material->material_ = material_;
  // Copied as a plain field. SetTexturingTechnique would free the stages just copied and rebuild
  // them without their textures.
  material->technique_ = technique_;
  material->primitiveCount_ = primitiveCount_;
  if (shader_) {
    IEngineObject* shaderCopy = nullptr;
    shader_->CreateCopy(owner, shaderCopy);
    material->shader_ = static_cast<ShaderClass*>(shaderCopy->GetSelf());
  }
  copy = material;
}

// Stages and shader go before the base Free, since the object may not be used after that call. The
// shader is let go through FreeIfNotShared because other materials may hold it.
void MaterialClass::Free() {
  freeStages();
  if (shader_) shader_->FreeIfNotShared();
  shader_ = nullptr;
  --gMaterialCount;
  TEngineObject::Free();
}

// ---------------------------------------------------------------------------

ROMaterialClass::ROMaterialClass() : ROMaterialClass(new MaterialClass()) {}

// Takes over the material, which must not be nil, and subscribes to it so that Message can clear
// the pointer if the material is freed elsewhere.
ROMaterialClass::ROMaterialClass(MaterialClass* material) : material_(material) {
  material_->AddSubscriber(this);
}

// The sender arrives as an interface pointer, so it is compared through GetSelf. Clearing
// material_ keeps Free from freeing the material a second time.
void ROMaterialClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && material_ && sender && sender->GetSelf() == material_)
    material_ = nullptr;
  TEngineObject::Message(sender, msg, param);
}

// Nil is reported and the present chunk is kept.
void ROMaterialClass::SetIB(IIndexBuffer* chunk) {
  if (!chunk) {
    ReportError("ROMaterialClass.SetIB: fib = nil", "mhl");
    return;
  }
  indexBuffer_ = chunk;
}

// Locks from the start of the chunk. SetIB has to have supplied a buffer first, and UnlockIB has
// to follow once the indices are written.
void ROMaterialClass::LockIB(void*& data, uint32_t indexCount) {
  indexBuffer_->Lock(data, 0, indexCount, 0);
}

void ROMaterialClass::UnlockIB() {
  indexBuffer_->Unlock();
}

// Needs a live material. The index buffer is optional, and a subset without one gives a copy
// without one.
void ROMaterialClass::CreateCopy(IEngineObject* owner, IEngineObject*& copy) {
  IEngineObject* materialCopy = nullptr;
  material_->CreateCopy(owner, materialCopy);
  auto* subset = new ROMaterialClass(static_cast<MaterialClass*>(materialCopy->GetSelf()));
  if (indexBuffer_) {
    IEngineObject* chunkCopy = nullptr;
    // IIndexBuffer is cast across to the copy interface, so the buffer's class has to implement
    // both.
    dynamic_cast<ICopyInterface*>(indexBuffer_)->CreateCopy(owner, chunkCopy);
    subset->indexBuffer_ = dynamic_cast<IIndexBuffer*>(chunkCopy);
  }
  copy = subset;
}

// The chunk is given back with ReleaseChunk, while the material is freed outright because this
// subset owns it. A material that has already gone was set to nil by Message and is skipped.
void ROMaterialClass::Free() {
  if (indexBuffer_) indexBuffer_->ReleaseChunk();
  indexBuffer_ = nullptr;
  if (material_) material_->Free();
  material_ = nullptr;
  TEngineObject::Free();
}
