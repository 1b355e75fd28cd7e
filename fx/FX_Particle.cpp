#include "fx/FX_Particle.h"

#include <cmath>
#include <cstring>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/Paths.h"
#include "fx/FX_Lua.h"
#include "models/CM_Multirole.h"
#include "models/CM_Parser.h"
#include "models/CM_TreeManager.h"
#include "platform/PL_Files.h"
#include "platform/PL_Random.h"
#include "render/RE_TextureManager.h"
#include "render/RE_UnitComponents.h"

// --- camera-distance colour controller

void FXCameraDistColorController::resolveCarrier(IEngineObject* carrier) {
  resolvedCarrier_ = carrier;
  fade_ = dynamic_cast<IFXFade*>(carrier);
  size_ = dynamic_cast<ISize*>(carrier);
  distance_ = dynamic_cast<ICameraDistance*>(carrier);
}

void FXCameraDistColorController::UpdateColor() {
  // The carrier is set once and only cleared when it goes, so the casts hold
  // while it stays the same object.
  if (IEngineObject* carrier = GetCarrier(); carrier != resolvedCarrier_) resolveCarrier(carrier);
  if (!fade_ || !size_ || !distance_) return;
  if (float t = 0; FadeAt(distance_->GetDistanceToCamera(), size_->GetSize(), factor_, t)) fade_->SetFade(t);
}

bool FXCameraDistColorController::FadeAt(float distance, float size, float factor, float& t) {
  if (distance <= 0.00001f) return false;
  if (size <= 0) return false;  // nothing to measure the fade by
  t = (distance - size * factor) / size;
  t = t < 0 ? 0 : (t > 1 ? 1 : t);
  return true;
}

IColorController* FXCameraDistColorController::CopyTo(IEngineObject* newCarrier) {
  return new FXCameraDistColorController(newCarrier, factor_);
}

// --- particle

namespace {

// The parent's world without its scale: a particle keeps its own size. The
// particles of one emitter come one after another in the frame's walk, so
// the last matrix is kept with the one it was made from.
const D3DXMATRIX& unscaledWorld(const D3DXMATRIX& world) {
  static D3DXMATRIX madeFrom;
  static D3DXMATRIX unscaled;
  static bool made = false;
  if (made && std::memcmp(&world, &madeFrom, sizeof world) == 0) return unscaled;
  madeFrom = world;
  unscaled = world;
  for (int column = 0; column < 3; ++column) {
    D3DXVECTOR3 axis(unscaled.m[0][column], unscaled.m[1][column], unscaled.m[2][column]);
    const float length = D3DXVec3Length(&axis);
    if (length > 0)
      for (int row = 0; row < 3; ++row) unscaled.m[row][column] /= length;
  }
  made = true;
  return unscaled;
}

// Where a transform by `frame` places a unit of that local matrix: the last
// row of the product, as the whole product gives it to the bit.
D3DXVECTOR3 placeOf(const D3DXMATRIX& local, const D3DXMATRIX& frame) {
  const float a0 = local.m[3][0], a1 = local.m[3][1], a2 = local.m[3][2], a3 = local.m[3][3];
  float place[3];
  for (int j = 0; j < 3; ++j)
    place[j] = a0 * frame.m[0][j] + a1 * frame.m[1][j] + a2 * frame.m[2][j] + a3 * frame.m[3][j];
  return D3DXVECTOR3(place[0], place[1], place[2]);
}

}  // namespace

void FXParticleClass::releaseColorController() {
  auto* object = dynamic_cast<TEngineObject*>(colourController_);
  SetColorController(nullptr);
  if (object && !object->IsReleased()) object->Release();
}

void FXParticleClass::SetColorController(IColorController* controller) {
  colourController_ = controller;
  auto* fade = dynamic_cast<FXCameraDistColorController*>(controller);
  fadesByCamera_ = fade && fade->GetCarrier() == static_cast<IEngineObject*>(this);
  fadeFactor_ = fadesByCamera_ ? fade->Factor() : 0;
}

void FXParticleClass::SetFade(float t) {
  colour_ = LerpColor(0, startColour_, t);
}

void FXParticleClass::fadeByCameraDistance() {
  if (float t = 0; FXCameraDistColorController::FadeAt(GetDistanceToCamera(), size_, fadeFactor_, t)) SetFade(t);
}

void FXParticleClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  _Set(BRU_BLEND);
  frames_.reset();
  currentFrame_ = 0;
  position_ = velocity_ = D3DXVECTOR3(0, 0, 0);
  friction_ = 0;
  lifetime_ = timeLeft_ = kDefaultLifeTime;
  startColour_ = colour_ = 0x80FFFFFF;
  sizeScale_ = 1;
  size_ = 1;
  startSize_ = endSize_ = 1;
  materialType_ = FX_MATERIAL_DEFAULT;
  cameraDistance_ = 0;
  textureName_.clear();
  releaseColorController();
}

void FXParticleClass::Free() {
  releaseColorController();
  FXBaseClass::Free();
}

bool FXParticleClass::DiscardBRU() {
  releaseColorController();
  const bool pooled = GetManagedObject() != nullptr;
  TBaseRenderUnit::DiscardBRU();  // gives the pool entry back
  return !pooled;                 // a pooled particle waits in its pool, it is not released
}

TBaseRenderUnit* FXParticleClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXParticleClass*>(copyUnit);
  if (!copy) return copyUnit;
  copy->textureName_ = textureName_;
  copy->position_ = position_;
  copy->velocity_ = velocity_;
  copy->friction_ = friction_;
  copy->lifetime_ = lifetime_;
  copy->timeLeft_ = timeLeft_;
  copy->sizeScale_ = sizeScale_;
  copy->size_ = size_;
  copy->startColour_ = startColour_;
  copy->colour_ = colour_;
  copy->endColour_ = endColour_;
  copy->frames_ = frames_;
  copy->startSize_ = startSize_;
  copy->endSize_ = endSize_;
  copy->materialType_ = materialType_;
  if (colourController_) copy->SetColorController(colourController_->CopyTo(copy));
  return copy;
}

FXParticleClass* FXParticleClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  textureName_ = FXLuaText("fx", id, "texture");
  if (!textureName_.empty()) LoadTexture(textureName_);
  const std::string pattern = FXLuaText("fx", id, "textures");
  if (!pattern.empty()) loadSequence(pattern);
  const std::string startSize = FXLuaText("fx", id, "StartSize");
  if (!startSize.empty()) startSize_ = zks2f(startSize, "FXParticleClass.CreateFromLua: StartSize: " + id);
  const std::string controller = FXLuaText("fx", id, "ColorController");
  if (!controller.empty()) {
    if (controller != "CameraDist") {
      ReportError("FXParticleClass.CreateFromLua: unknown fx[\"" + id + "\"].ColorController: " + controller, "mhl");
      return this;
    }
    const std::string factor = FXLuaText("fx", id, "CameraDistFactor");
    if (factor.empty()) {
      ReportError("FXParticleClass.CreateFromLua: fx[\"" + id + "\"].CameraDistFactor must be declared", "mhl");
      return this;
    }
    releaseColorController();
    SetColorController(
        new FXCameraDistColorController(this, zks2f(factor, "FXParticleClass.CreateFromLua: CameraDistFactor: " + id)));
  }
  const std::string endSize = FXLuaText("fx", id, "EndSize");
  if (!endSize.empty()) endSize_ = zks2f(endSize, "FXParticleClass.CreateFromLua: EndSize: " + id);
  const std::string meshName = FXLuaText("fx", id, "mesh");
  if (!meshName.empty()) loadMesh(id, meshName);
  return this;
}

void FXParticleClass::loadSequence(const std::string& pattern) {
  if (pattern.size() < 4 || pattern[pattern.size() - 4] != '.') {
    ReportError("length(str)-3]<>\".\": " + pattern, "mhl");
    return;
  }
  frames_ = std::make_shared<std::vector<IZkTexture*>>();
  for (const std::string& name : FXSequenceNames(pattern)) {
    IZkTexture* texture = nullptr;
    if (gTextureManager) gTextureManager->LoadTexture(name, D3DFMT_UNKNOWN, texture, false);
    SetTextureInterface(texture);
    frames_->push_back(texture);
  }
}

void FXParticleClass::loadMesh(const std::string& id, const std::string& meshName) {
  _Set(BRU_OPAQUE);
  _Clear(BRU_BLEND);
  IRotator* rotator = nullptr;
  GetRotator(rotator);
  if (rotator) rotator->SetAxes(8);
  const std::string file = FXLuaText("mesh", meshName, "path") + "/" + FXLuaText("mesh", meshName, "name") + ".cm";
  CMTreeClass* tree = gCMTreeManager ? gCMTreeManager->GetCMTree(file) : nullptr;
  if (!tree) return;
  SetCMTree(tree);
  if (tree->geomObjects.empty()) {
    ReportError("FXParticleClass.CreateFromLua: " + id + ": mesh " + meshName + " has no geomobject", "mhl");
    return;
  }
  const auto last = static_cast<double>(tree->geomObjects.size() - 1);
  const auto index = static_cast<size_t>(std::nearbyint(EffectRandom() * last));
  MultiroleBRUClass* part = CreateMultiroleBRU(tree->geomObjects[index].names.name, this, 0, 0, tree);
  if (!part) return;
  part->SetVisible(true);
  AddChild(part);
  part->SetAmbientColor(tree->GetSceneColor());
}

void FXParticleClass::SetPosition(const D3DVECTOR& v) {
  position_ = v;
  TBaseRenderUnit::SetPosition(v);
}

void FXParticleClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (desc) SetPosition(desc->ParticlePosition);
}

void FXParticleClass::SetSize(float size) {
  size_ = size;
  sizeScale_ = size;
}

void FXParticleClass::GetPosition(D3DVECTOR& out) {
  const D3DXMATRIX& world = WorldMatrix();
  out = D3DXVECTOR3(world._41, world._42, world._43);
}

void FXParticleClass::SceneTick(float dt) {
  // A lamp's sprite is driven by its lamp. Its flags are on the line the
  // tick walk read to come here; the lines below are not fetched for it.
  if (_Is(LAMP_SPRITE)) return;
  // A battle ticks thousands of particles scattered in memory: the lines of
  // the tick's fields are fetched together, not one miss after another.
  __builtin_prefetch(&lifetime_, 1);
  __builtin_prefetch(&position_, 1);
  __builtin_prefetch(&frames_);
  if (CoreIsPaused()) return;
  const float s = dt * 0.001f;
  timeLeft_ -= s;
  if (timeLeft_ <= 0) {
    MarkDiscarded();
    colour_ = 0;
    return;
  }
  const float f = GetLifeFraction(lifetime_, timeLeft_);
  if (fadesByCamera_)
    fadeByCameraDistance();
  else if (colourController_)
    colourController_->UpdateColor();
  else if (startColour_ == endColour_)
    colour_ = ScaleColor(startColour_, AlphaToFloat(startColour_) * f);
  else
    colour_ = LerpColor(startColour_, endColour_, 1 - f);
  if (frames_ && !frames_->empty()) {
    colour_ = ScaleColor(startColour_, 1 - f);
    currentFrame_ = static_cast<int32_t>(std::nearbyint(static_cast<float>(frames_->size() - 1) * (1 - f)));
    SetTextureInterface((*frames_)[currentFrame_]);
  }
  if (startSize_ != endSize_) size_ = (startSize_ + (endSize_ - startSize_) * (1 - f)) * sizeScale_;
  if (friction_ != 0) velocity_ *= 1 - friction_ * s * 0.01f;
  position_ += velocity_ * s;
}

void FXParticleClass::RenderInList(int16_t group, int32_t pass) {
  if (IsSkippedInPass(pass)) return;
  // The lines drawing reads, fetched while the tests below wait for the unit's own.
  __builtin_prefetch(&colour_);
  __builtin_prefetch(&position_);
  if (_Is(BRU_DISCARDED) || GetRenderGroup() != group || IsInvisible()) return;
  D3DXMATRIX local = LocalMatrix();
  local._41 = position_.x, local._42 = position_.y, local._43 = position_.z;
  SetLocalMatrix(local);
  TBaseRenderUnit* parent = Parent();
  const D3DXMATRIX& frame = parent ? unscaledWorld(parent->WorldMatrix()) : IdentityMatrix;
  // Most of a battle's particles lie out of view: the place alone decides,
  // and one out of view takes its new place without its turn. A particle
  // with a model of its own, or turned as a billboard, is placed whole.
  const D3DXVECTOR3 where = placeOf(local, frame);
  const bool seen = CameraFrustumContains(where);
  if (!seen && ChildCount() == 0 && !_Is(BRU_BILLBOARD)) {
    SetWorldPosition(where);
    return;
  }
  TBaseRenderUnit::SmartTransform(&frame);
  if (!seen) return;
  TBaseRenderUnit* root = GetRoot();
  IRenderOps* renderOps = root ? root->GetRenderOps() : nullptr;
  if (IRendererOps* renderer = renderOps ? renderOps->GetSpritesRenderer(materialType_) : nullptr)
    renderer->AddClient(this);
}
