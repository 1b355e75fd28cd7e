/*
 * Lays a flat mark on a hit surface, fades it in and out by colour and discards it when its time
 * is up. A template read from the Lua tables is copied, and SetFromDescStruct then turns the
 * collision's world point and direction into a local matrix in the hit unit's frame, so the mark
 * moves with that unit. SceneTick runs the two timers and sets the current colour. Drawing is left
 * to a shared sprite renderer, which the mark joins as a client and which can ask it for matrix,
 * position and colour.
 */
#include "fx/FX_Defect.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/VectorLib.h"
#include "fx/FX_Config.h"
#include "fx/FX_Lua.h"
#include "models/CM_CollisionInfo.h"
#include "render/RE_TextureManager.h"

namespace {

// Splits packed ARGB into fractions, with alpha last: 0x80FF0000 gives red 1, green 0, blue 0 and
// alpha 128 / 255, about 0.502.
D3DXCOLOR colourOf(D3DCOLOR argb) {
  return D3DXCOLOR(static_cast<float>((argb >> 16) & 0xFF) / 255, static_cast<float>((argb >> 8) & 0xFF) / 255,
                   static_cast<float>(argb & 0xFF) / 255, static_cast<float>(argb >> 24) / 255);
}

// The way back to a byte. Rounding makes 0.502 into 128 again where truncation could lose one, and
// the clamp keeps an overshoot such as 1.2 from spilling into the next channel.
uint32_t channel(float value) {
  return static_cast<uint32_t>(std::clamp(std::nearbyint(value * 255), 0.0f, 255.0f));
}

}  // namespace

void FXDefectClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  _Set(BRU_BLEND | BRU_EFFECT);
  materialType_ = FX_MATERIAL_ALPHA;
  colour1_ = current_ = colour2_ = D3DXCOLOR(0, 0, 0, 0);
  // One is the neutral value, as the configuration's size is multiplied in.
  size_ = 1;
  lifeTime_ = timeLeft_ = spawnTimer_ = spawnTime_ = 0;
  textureName_.clear();
  billboard_ = IdentityMatrix;
  cameraDistance_ = 0;
}

FXDefectClass* FXDefectClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  const std::string context = "FXDefectClass.CreateFromLua: " + Name();
  textureName_ = FXLuaText("fx", id, "texture");
  // Without a texture manager or a texture name the mark keeps whatever texture the base has.
  if (gTextureManager && !textureName_.empty()) {
    IZkTexture* texture = nullptr;
    gTextureManager->LoadTexture(textureName_, D3DFMT_UNKNOWN, texture, false);
    SetTextureInterface(texture);
  }
  lifeTime_ = zks2f(FXLuaText("fx", id, "LifeTime"), context + ": LifeTime");
  const std::string spawnTime = FXLuaText("fx", id, "SpawnTime");
  // A missing spawn time means zero, so SceneTick goes straight to the lifetime phase.
  spawnTime_ = spawnTime.empty() ? 0 : zks2f(spawnTime, context + ": SpawnTime");
  size_ = zks2f(FXLuaText("fx", id, "size"), context + ": size");
  colour1_ = colourOf(static_cast<D3DCOLOR>(zks2i("$" + FXLuaText("fx", id, "color"), context + ": color")));
  const std::string colour2 = FXLuaText("fx", id, "color2");
  colour2_ = colour2.empty() ? colour1_ : colourOf(static_cast<D3DCOLOR>(zks2i("$" + colour2, context + ": color2")));
  current_ = colour1_;
  // Both timers start full and count down in seconds; copies take them over as they stand.
  timeLeft_ = lifeTime_;
  spawnTimer_ = spawnTime_;
  return this;
}

TBaseRenderUnit* FXDefectClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXDefectClass*>(copyUnit);
  if (!copy) return copyUnit;
  copy->textureName_ = textureName_;
  copy->colour1_ = colour1_;
  copy->current_ = current_;
  copy->colour2_ = colour2_;
  copy->size_ = size_;
  copy->lifeTime_ = lifeTime_;
  copy->timeLeft_ = timeLeft_;
  copy->spawnTime_ = spawnTime_;
  copy->spawnTimer_ = spawnTimer_;
  copy->materialType_ = materialType_;
  return copy;
}

void FXDefectClass::SetFromDescStruct(IFXConfigBase* config) {
  // The configuration may itself be the collision, or be a defect configuration that holds one.
  // Only the second kind brings a size.
  IBRUCollisionInfo* info = dynamic_cast<IBRUCollisionInfo*>(config);
  auto* defectConfig = dynamic_cast<FXConfigDefectClass*>(config);
  if (!info && defectConfig) info = defectConfig->GetCollisionInfo();
  if (!info) {
    ReportError("FXDefectClass.SetFromDescStruct: _fConfig.QueryInterface IID_BRUCollisionInfom", "mhl");
    return;
  }
  // This changes the copy being set up: a template size of 2 with a configured 1.5 gives 3. The
  // template keeps its 2.
  if (defectConfig) size_ *= defectConfig->GetSize();
  TBaseRenderUnit* other = nullptr;
  // Without a hit unit the identity stays, and the mark is placed in world coordinates.
  D3DXMATRIX frame = IdentityMatrix;
  if (info->GetOtherBRU(other) && other) frame = other->WorldMatrix();
  D3DXMATRIX inverse = IdentityMatrix;
  D3DXMatrixInverse(&inverse, nullptr, &frame);
  D3DXVECTOR3 point, vector;
  info->GetCollisionPoint(point);
  info->GetCollisionVector(vector);
  // The point is moved by the whole inverse, the direction only by its rotation and scale. With
  // the hit unit unrotated at x = 10, a contact at x = 12 becomes x = 2, while the direction does
  // not shift.
  D3DXVec3TransformCoord(&point, &point, &inverse);
  D3DXVec3TransformNormal(&vector, &vector, &inverse);
  // Scale in the hit unit's matrix changes the direction's length, and the basis is to be built
  // from a unit vector.
  D3DXVec3Normalize(&vector, &vector);
  D3DMATRIX basis = IdentityMatrix;
  ZkMatrixGetBasisForDirVect(vector, D3DXVECTOR3(1, 0, 0), basis);
  D3DXMATRIX local = basis;
  // The mark's z axis is the surface normal: rows one and three swap.
  for (int column = 0; column < 3; ++column) std::swap(local.m[0][column], local.m[2][column]);
  local._41 = point.x, local._42 = point.y, local._43 = point.z;
  SetMatrix(local);
  // Brings the world matrix up to date at once with the same frame that was inverted above, so the
  // mark is at the contact before its first tick.
  SmartTransform(&frame);
}

void FXDefectClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  // A copy: the parent's matrix may change while this unit transforms.
  if (parentMatrix) {
    const D3DXMATRIX parent = *parentMatrix;
    FXBaseClass::SmartTransform(&parent);
  } else {
    FXBaseClass::SmartTransform(nullptr);
  }
}

// Draws nothing itself: the material type picks the renderer that does. If the root, its render
// operations or the renderer is missing, the mark is simply not drawn.
void FXDefectClass::RenderSelf() {
  TBaseRenderUnit* root = GetRoot();
  IRenderOps* renderOps = root ? root->GetRenderOps() : nullptr;
  if (IRendererOps* renderer = renderOps ? renderOps->GetSpritesRenderer(materialType_) : nullptr)
    renderer->AddClient(this);
}

const D3DXMATRIX& FXDefectClass::GetBillboardMatrix() {
  // The mark lies on the surface: it does not face the camera.
  billboard_ = WorldMatrix();
  // Takes the scale of the hit unit out of the axes. The result is kept in a member because a
  // reference to it is returned, and the next call overwrites it.
  MatrixNormalizeColumns(billboard_);
  return billboard_;
}

void FXDefectClass::GetPosition(D3DVECTOR& out) {
  out = D3DXVECTOR3(WorldMatrix()._41, WorldMatrix()._42, WorldMatrix()._43);
}

// Packs the faded colour, not the configured one, back into ARGB order.
D3DCOLOR FXDefectClass::GetColor() {
  return (channel(current_.a) << 24) | (channel(current_.r) << 16) | (channel(current_.g) << 8) | channel(current_.b);
}

void FXDefectClass::SceneTick(float dt) {
  // A pause stops both timers and the fade, while the base tick below still runs.
  if (!CoreIsPaused()) {
    if (spawnTimer_ > 0) {
      // Falls from 1 to 0, so the colour goes from colour2_ to colour1_: with a spawn time of 2,
      // one second in gives 0.5, halfway between them.
      const float f = spawnTime_ > 0 ? spawnTimer_ / spawnTime_ : 0;
      current_ = colour1_ + (colour2_ - colour1_) * f;
      spawnTimer_ -= dt / 1000;
    } else {
      // A lifetime of nothing shares out nothing: the mark ends at once.
      const float f = lifeTime_ > 0 ? 1 - timeLeft_ / lifeTime_ : 0;
      // Now the factor rises from 0 to 1 and the colour returns to colour2_: with 4 of 10 seconds
      // left it is 0.6.
      current_ = colour1_ + (colour2_ - colour1_) * f;
      // The step comes in milliseconds and the timers are in seconds.
      timeLeft_ -= dt / 1000;
      if (timeLeft_ < 0 || lifeTime_ <= 0) MarkDiscarded();
    }
  }
  FXBaseClass::SceneTick(dt);
}
