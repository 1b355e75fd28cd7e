/*
 * Flies a bullet, detects its hits and draws it as a camera-facing streak. A template is filled by
 * CreateFromLua, and CreateCopy hands its settings to each shot, sharing the frame and burst
 * lists. SetFromDescStruct then aims the copy, registers it with the updater and arms the
 * collision detector, so it must run before _Tick can move anything. _Tick advances the kinetic
 * record, which SmartTransform and RenderSelf read, and passes a collision to hit. The bullets
 * draw one after another through a single shared quads object.
 */
#include "fx/FX_Bullet.h"

#include <cmath>

#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/ge_events.h"
#include "fx/FX_Lua.h"
#include "fx/FX_Templates.h"
#include "models/CM_CollDetect.h"
#include "models/CM_DynamicPosition.h"
#include "platform/PL_Random.h"
#include "render/RE_BuffersManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"

namespace {

// Depth is tested but not written, so solid objects hide a streak while streaks do not cut into
// each other. Culling is off because the corners' winding depends on the flight direction on
// screen.
constexpr uint64_t kStreakStates = RS_ZENABLE_ON | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CLIPPING_ON | RS_CULL_NONE;

TRenderObject* gBulletQuads = nullptr;  // shared by every bullet

TRenderObject* bulletQuads() {
  // Built on the first request made with a device present, so callers must expect null before
  // that.
  if (!gBulletQuads && gD3DDevice)
    gBulletQuads = FXMakeQuadsObject("bullets", FXBulletClass::kQuads, kStreakStates, 0xFFFFFFFF);
  return gBulletQuads;
}

std::vector<IZkTexture*> loadFrames(const std::string& pattern, IZkTexture*& last);

}  // namespace

// --- kinetic record

void KineticParticleClass::Step(float seconds) {
  step = seconds;
  // The fraction is taken before the time is reduced, so size and colour show the start of the
  // step. With a lifetime of 2 and steps of 0.5 they see 1, 0.75, 0.5 and 0.25.
  lifeFraction = FXBaseClass::GetLifeFraction(lifetime, timeLeft);
  timeLeft -= seconds;
}

void KineticParticleClass::UpdateSize() {
  // Linear over the elapsed share: from 4 to 10 at a life fraction of 0.25 gives 4 + 6 * 0.75 =
  // 8.5, times sizeScale. Equal sizes skip both the blend and sizeScale.
  size = startSize != endSize ? (startSize + (endSize - startSize) * (1 - lifeFraction)) * sizeScale : startSize;
}

void KineticParticleClass::UpdateColor() {
  colour = LerpColor(startColour, endColour, 1 - lifeFraction);
}

// --- bullet

void FXBulletClass::FreeSharedQuads() {
  if (gBulletQuads) gBulletQuads->Free();
  // Nulling the pointer makes a second call harmless and lets the next draw build a new object.
  gBulletQuads = nullptr;
}

void FXBulletClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  _Set(BRU_BILLBOARD | BRU_BLEND);
  kinetic_ = KineticParticleClass();
  kinetic_.startColour = kinetic_.colour = 0xFFFFFFFF;
  frames_.reset();
  length_ = 1;
  lengthMin_ = lengthMax_ = 1;
  initiatorPosition_ = targetPosition_ = nullptr;
  collision_ = nullptr;
  // A fresh list, so that a template fills its own; a copy drops this one for its template's in
  // CreateCopy.
  bursts_ = std::make_shared<std::vector<BurstData>>();
  IGameInterface* game = nullptr;
  GetGameInterface(game);  // its collision detector comes with it
}

void FXBulletClass::releasePositions() {
  for (IDynamicTargetPosition** held : {&initiatorPosition_, &targetPosition_}) {
    if (!*held) continue;
    // The member is cleared before the release, so code running inside Release no longer finds the
    // position here. One that is already released is just forgotten.
    TEngineObject* position = (*held)->GetSelf();
    *held = nullptr;
    if (!position->IsReleased()) position->Release();
  }
}

void FXBulletClass::Free() {
  releasePositions();
  if (collision_) collision_->Release();
  collision_ = nullptr;
  FXBaseClass::Free();
}

void FXBulletClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // A position that announces its end is forgotten without a release. Both sides go through
  // GetSelf because interface pointers to one object can differ in address.
  if (sender && (msg == EM_TARGET_IS_GONE || msg == EM_SENDER_IS_NO_LONGER_EXISTS))
    for (IDynamicTargetPosition** held : {&initiatorPosition_, &targetPosition_})
      if (*held && sender->GetSelf() == (*held)->GetSelf()) *held = nullptr;
  FXBaseClass::Message(sender, msg, param);
}

FXBulletClass* FXBulletClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  textureName_ = FXLuaText("fx", id, "texture");
  if (!textureName_.empty()) LoadTexture(textureName_);
  const std::string pattern = FXLuaText("fx", id, "textures");
  if (!pattern.empty()) {
    IZkTexture* last = nullptr;
    // The frames replace a single "texture" as the unit's texture: the last frame loaded is set,
    // unless it is null.
    frames_ = std::make_shared<std::vector<IZkTexture*>>(loadFrames(pattern, last));
    if (last) SetTextureInterface(last);
  }
  const std::string startSize = FXLuaText("fx", id, "startsize");
  if (!startSize.empty()) kinetic_.startSize = zks2f(startSize, "LoadBulletsTable: StartSize :" + id);
  kinetic_.size = kinetic_.startSize;
  const std::string endSize = FXLuaText("fx", id, "endsize");
  if (!endSize.empty()) kinetic_.endSize = zks2f(endSize, "LoadBulletsTable: EndSize: " + id);
  const std::string context = "FXBulletClass.CreateFromLua: " + id + ": ";
  speed_ = zks2f(FXLuaText("fx", id, "velocity"), context + "velocity");
  // Must be above 0, since the life fraction divides by it.
  kinetic_.SetLifeTime(FXPositiveNumber(FXLuaText("fx", id, "lifetime"), context + "lifetime"));
  // The length is a divisor too, in StreakCorners, so it and the random bounds below must be
  // positive.
  lengthFactor_ = length_ = FXPositiveNumber(FXLuaText("fx", id, "len"), context + "len");
  const std::string from = FXLuaText("fx", id, "rnd_length_from");
  if (!from.empty()) lengthMin_ = FXPositiveNumber(from, context + "rnd_length_from");
  const std::string to = FXLuaText("fx", id, "rnd_length_to");
  if (!to.empty()) lengthMax_ = FXPositiveNumber(to, context + "rnd_length_to");
  const std::string colour = FXLuaText("fx", id, "color");
  if (!colour.empty()) SetColor(static_cast<D3DCOLOR>(zks2i("$" + colour, context + "color")));
  if (!FXPoorMode()) {
    const int32_t count = FXLuaLength("fx", id, "bursts");
    // Lua lists count from 1. Reading stops at the first item without an id, so later ones are
    // ignored. The templates stay null until the first copy is made.
    for (int32_t i = 1; i <= count; ++i) {
      const std::string burst = FXLuaItem("fx", id, "bursts", i, "id");
      if (burst.empty()) break;
      bursts_->push_back(
          {burst, nullptr,
           zks2f(FXLuaItem("fx", id, "bursts", i, "size"), "script_GetVar(fx." + id + ".bursts[i].size)")});
    }
  }
  meshName_ = FXLuaText("fx", id, "mesh");
  return this;
}

TBaseRenderUnit* FXBulletClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  auto* copy = dynamic_cast<FXBulletClass*>(copyUnit);
  // A copy of some other class gets no bullet settings and is returned as the base made it.
  if (!copy) return copyUnit;
  // The template finds its follow-up templates on its first copy.
  if (!meshName_.empty() && !meshTemplate_) meshTemplate_ = FindFXTemplate(meshName_);
  // The list is shared, so a template found here serves the earlier copies as well. One flagged
  // BRU_UNDEFINED is looked up again by name.
  for (BurstData& burst : *bursts_)
    if (!burst.fxTemplate || burst.fxTemplate->_Is(BRU_UNDEFINED)) burst.fxTemplate = FindFXTemplate(burst.name);
  copy->textureName_ = textureName_;
  copy->frames_ = frames_;
  copy->speed_ = speed_;
  copy->bursts_ = bursts_;
  copy->kinetic_ = kinetic_;
  copy->lengthMin_ = lengthMin_;
  copy->lengthMax_ = lengthMax_;
  copy->lengthFactor_ = lengthFactor_;
  // Each copy draws its own length: with bounds 0.5 and 1.5, a factor of 100 and a Random() of
  // 0.25 it is (0.5 + 0.25) * 100 = 75. The default bounds of 1 give the factor itself.
  copy->length_ = (lengthMin_ + static_cast<float>(Random()) * (lengthMax_ - lengthMin_)) * lengthFactor_;
  copy->meshName_ = meshName_;
  copy->meshTemplate_ = meshTemplate_;
  return copy;
}

void FXBulletClass::SetFromDescStruct(IFXConfigBase* config) {
  // The configuration is asked for its other interfaces by a cross-cast, which gives null for a
  // null or unsuitable one. Either early return below comes before the registration with the
  // updater, so such a bullet is not ticked.
  auto* initiator = dynamic_cast<IFXInitiator*>(config);
  initiatorPosition_ = initiator ? initiator->GetInitiatorPosition() : nullptr;
  if (!initiatorPosition_) {
    ReportError("1", "mhl");
    return;
  }
  auto* target = dynamic_cast<IFXTarget*>(config);
  targetPosition_ = target ? target->GetTargetPosition() : nullptr;
  if (!targetPosition_) {
    ReportError("2", "mhl");
    return;
  }
  TBaseRenderUnit* shooter = nullptr;
  // Remembered because a bullet without a live shooter still flies and sounds, but gets no
  // collision check and no mesh.
  const bool resolved = initiatorPosition_->GetTargetBRU(shooter) && shooter;
  if (resolved) {
    IGameInterface* game = nullptr;
    shooter->GetGameInterface(game);
    TBaseRenderUnit* ship = nullptr;
    if (game && game->GetParentShip(ship) && ship) SetInitiatorBRU(ship);  // never hits its own ship
  }
  D3DXVECTOR3 start, aim, shooterVelocity;
  initiatorPosition_->GetPosition(start);
  targetPosition_->GetPosition(aim);
  initiatorPosition_->GetVelocity(shooterVelocity);
  kinetic_.position = start;
  D3DXVECTOR3 line = aim - start;
  // If start and aim coincide there is no line to normalise, and the direction keeps its previous
  // value.
  if (D3DXVec3LengthSq(&line) > 0) D3DXVec3Normalize(&kinetic_.direction, &line);
  // The length of the shooter's velocity is added, not its vector, so the bullet stays on the
  // aimed line: a shooter at 30 and a speed of 200 give 230 along it, even when the shooter moves
  // backwards.
  kinetic_.velocity = kinetic_.direction * (D3DXVec3Length(&shooterVelocity) + speed_);
  if (gUpdaterManager) gUpdaterManager->Register(this);
  FXDescrStruct desc{};
  desc.SoundCarrier = initiatorPosition_;
  if (gEngine) SpawnSounds(gEngine, &desc);
  if (!resolved) {
    ReportError("FXBulletClass.SetFromDescStruct: not FInitiator.GetObject(TObject(bru))", "mhl");
    return;
  }
  IGameInterface* game = nullptr;
  GetGameInterface(game);
  IColliseDetect* detector = nullptr;
  if (game) game->GetCollDetector(detector);
  if (detector) {
    // The created ships where the registry lends them, not a copy per shot.
    std::vector<TBaseRenderUnit*> room;
    // The vector is handed in as room for the list, so it must live until the detector call below
    // has returned. The initiator is set before that call, so the detector can ask for the ship to
    // spare.
    const CreatedShipsLink::List created = gCollisionLinks.createdShips.Read(room);
    detector->CheckCollisionWithObjects(0, kinetic_.velocity, kinetic_.lifetime, *created.ships);
  }
  if (meshTemplate_) {
    FXDescrStruct meshDesc{};
    // The mesh rides on the bullet and points at the target's unit. While a mesh template is set,
    // RenderSelf draws no streak.
    meshDesc.MeshTargetBRU = this;
    targetPosition_->GetTargetBRU(meshDesc.MeshDestBRU);
    meshDesc.MeshDirected = 1;
    if (TBaseRenderUnit* mesh = SpawnEffect(meshTemplate_, &meshDesc)) mesh->SetRenderDelayTree(1);
  }
}

bool FXBulletClass::GetVelocity(D3DVECTOR& out) {
  out = kinetic_.velocity;
  return true;
}

IBRUCollisionInfo* FXBulletClass::GetCollisionInfo() {
  return collision_ ? collision_->GetCollisionInfo(this) : nullptr;
}

void FXBulletClass::_Tick(float dt) {
  if (CoreIsPaused() || _Is(BRU_DISCARDED)) return;
  // The updater counts in milliseconds, the kinetic record in seconds.
  const float s = dt * 0.001f;
  kinetic_.Step(s);
  kinetic_.UpdateSize();
  kinetic_.UpdateColor();
  if (frames_ && !frames_->empty()) {
    // Animated bullets replace the blended colour: the start colour is scaled by the elapsed share
    // of life.
    kinetic_.colour = ScaleColor(kinetic_.startColour, 1 - kinetic_.lifeFraction);
    // The elapsed share picks the frame: 9 frames at a life fraction of 0.25 give 8 * 0.75 = 6.
    // Multiplying by the count less one keeps the index inside the list for fractions from 0 to 1.
    currentFrame_ =
        static_cast<int32_t>(std::nearbyint(static_cast<float>(frames_->size() - 1) * (1 - kinetic_.lifeFraction)));
  }
  // Moves by the step that Step stored, so it has to follow it; the conditions and the collision
  // check then see the new position.
  kinetic_.Move();
  if (eventConditions_) eventConditions_->Process();
  IGameInterface* game = nullptr;
  GetGameInterface(game);
  IColliseDetect* detector = nullptr;
  if (game) game->GetCollDetector(detector);
  CollDataClass* collision = nullptr;
  if (detector && detector->CheckCollision(collision) && collision) hit(collision);
  // Tested after the collision check, so a hit in the last step still counts.
  if (kinetic_.timeLeft <= 0) {
    MarkDiscarded();
    kinetic_.colour = 0;
  }
}

void FXBulletClass::hit(CollDataClass* collision) {
  // The bullet owns the collision it is given: it is kept for GetCollisionInfo and released by the
  // next hit or by Free.
  if (collision_) collision_->Release();
  collision_ = collision;
  TEngineObject* otherObject = nullptr;
  // The other side may be missing or not a render unit; then no burst, move or event follows, and
  // just the colour is cleared.
  auto* other = collision_->GetOther(otherObject) ? dynamic_cast<TBaseRenderUnit*>(otherObject) : nullptr;
  if (other) {
    if (!FXPoorMode())
      for (const BurstData& burst : *bursts_) {
        // The contact in the hit unit's frame, so the sparks ride it.
        TBaseRenderUnit* helper = other->AddHelper("coll", collision_->localContact);
        // SpawnOnUnit takes a whole number, so a burst size of 2.6 is passed as 3.
        TBaseRenderUnit* spawned =
            SpawnOnUnit(burst.fxTemplate, helper, static_cast<int32_t>(std::nearbyint(burst.size)));
        if (helper && spawned) helper->AttachKiller(spawned);
      }
    // Both positions are set because SmartTransform rebuilds the matrix from the kinetic one,
    // which would undo a change to the unit alone.
    kinetic_.position = collision_->contact;
    TBaseRenderUnit::SetPosition(collision_->contact);
    IGameCollisionEvent* own = nullptr;
    IGameCollisionEvent* theirs = nullptr;
    GetCollisionEvent(own);
    other->GetCollisionEvent(theirs);
    // The event fires on the bullet's side with the other unit's event object as its data, and
    // needs both.
    if (own && theirs) {
      own->SetEventData(theirs->GetEventObj());
      own->Event();
    }
  }
  kinetic_.colour = 0;  // no longer seen
}

void FXBulletClass::spawnFollowUp(TBaseRenderUnit* fxTemplate, IDynamicTargetPosition* at, bool smoke) {
  TBaseRenderUnit* unit = nullptr;
  // A position that no longer leads to a unit means no effect, without a report.
  if (!fxTemplate || !at || !at->GetTargetBRU(unit) || !gEngine) return;
  FXDescrStruct desc{};
  desc.BurstTargetBRU = unit;
  if (smoke) desc.SmokeTargetBRU = unit;
  gEngine->SpawnEffect(fxTemplate, &desc);
}

void FXBulletClass::SpawnStartEffect(TBaseRenderUnit* fxTemplate) {
  // Called directly, the start effect appears even in the low-effects mode; through SpawnEffects
  // it is dropped with the others. It also fills the smoke target, so either kind of template
  // finds its unit.
  spawnFollowUp(fxTemplate, initiatorPosition_, true);
}

void FXBulletClass::SpawnInitiatorEffect(TBaseRenderUnit* fxTemplate) {
  if (!FXPoorMode()) spawnFollowUp(fxTemplate, initiatorPosition_, false);
}

void FXBulletClass::SpawnTargetEffect(TBaseRenderUnit* fxTemplate) {
  if (!FXPoorMode()) spawnFollowUp(fxTemplate, targetPosition_, false);
}

void FXBulletClass::SpawnEffects(TBaseRenderUnit* start, TBaseRenderUnit* initiator, TBaseRenderUnit* target) {
  if (FXPoorMode()) return;
  SpawnStartEffect(start);
  SpawnInitiatorEffect(initiator);
  SpawnTargetEffect(target);
}

void FXBulletClass::SmartTransform(const D3DMATRIX* parentMatrix) {
  // Forward along the flight, (0, 0, 1) up, at the kinetic position.
  D3DXVECTOR3 forward = kinetic_.direction;
  D3DXVECTOR3 up(0, 0, 1);
  // In nearly vertical flight, within about 2.6 degrees, the cross product with z would shrink
  // towards zero and could not be normalised, so y takes over as up.
  if (std::fabs(D3DXVec3Dot(&forward, &up)) > 0.999f) up = D3DXVECTOR3(0, 1, 0);
  D3DXVECTOR3 side;
  D3DXVec3Cross(&side, &up, &forward);
  D3DXVec3Normalize(&side, &side);
  // Forward and side are perpendicular and of unit length, so this up needs no normalising.
  D3DXVec3Cross(&up, &forward, &side);
  D3DXMATRIX local = IdentityMatrix;
  local._11 = side.x, local._12 = side.y, local._13 = side.z;
  local._21 = up.x, local._22 = up.y, local._23 = up.z;
  local._31 = forward.x, local._32 = forward.y, local._33 = forward.z;
  local._41 = kinetic_.position.x, local._42 = kinetic_.position.y, local._43 = kinetic_.position.z;
  SetLocalMatrix(local);
  FXBaseClass::SmartTransform(parentMatrix);
}

void FXBulletClass::StreakCorners(const D3DXMATRIX& view, D3DXVECTOR3 corners[4]) const {
  const D3DXVECTOR3 tip = kinetic_.position + kinetic_.direction * length_;
  D3DXVECTOR3 p0, p1;
  D3DXVec3TransformCoord(&p0, &kinetic_.position, &view);
  D3DXVec3TransformCoord(&p1, &tip, &view);
  const D3DXVECTOR3 d = p1 - p0;
  // The streak's screen direction as a share of its full length: 1 when seen from the side, near 0
  // when seen end-on, so the width shrinks with it.
  const float a = d.x / length_, b = d.y / length_;
  // Swapping a and b, with the minus sign used at the corners, gives an offset perpendicular to
  // the streak. A size of 20 with a = 0.6 and b = 0 gives (0, 6), a streak 12 wide.
  D3DXVECTOR2 w(b * kinetic_.size / 2, a * kinetic_.size / 2);
  // This is half of the full width, so the minimum of 5 keeps a streak at least 10 across: an
  // offset of 3 is stretched to 5.
  const float width = D3DXVec2Length(&w);
  // Seen end-on the streak has no direction on screen: it lies along x.
  if (width <= 0)
    w = D3DXVECTOR2(5, 0);
  else if (width < 5)
    w *= 5 / width;
  corners[0] = p0 + D3DXVECTOR3(w.x, -w.y, 0);
  corners[1] = p0 + D3DXVECTOR3(-w.x, w.y, 0);
  corners[2] = p1 + D3DXVECTOR3(-w.x, w.y, 0);
  corners[3] = p1 + D3DXVECTOR3(w.x, -w.y, 0);
}

void FXBulletClass::RenderSelf() {
  SetRenderStates();
  if (meshTemplate_ || !gD3DDevice) return;
  TRenderObject* quads = bulletQuads();
  if (!quads) return;
  ROMaterialClass* subset = quads->GetMaterial(0);
  subset->SetTexture(0, frames_ && !frames_->empty() ? (*frames_)[currentFrame_] : texture_);
  D3DXMATRIX view;
  gD3DDevice->GetTransform(D3DTS_VIEW, &view);
  D3DXVECTOR3 corners[4];
  StreakCorners(view, corners);
  const uint32_t primitives = subset->GetPrimitiveCount();
  // A quad is two primitives, so half the count is the number of quads already filled. Equality is
  // refused too, because the new quad would start just past the last one.
  if (primitives / 2 >= kQuads) {
    ReportError("FXBulletClass.AddQuad: _ro.CP_MaxElements<=_ro.PrimitivesCount[1]", "mhl");
    return;
  }
  void* data = nullptr;
  if (SUCCEEDED(quads->LockVertices(data, 4 * (primitives / 2), 4, 0)) && data) {
    auto* vertices = static_cast<TColorTexVertex*>(data);
    for (int i = 0; i < 4; ++i) {
      vertices[i].x = corners[i].x, vertices[i].y = corners[i].y, vertices[i].z = corners[i].z;
      vertices[i].diffuse = kinetic_.colour;
    }
    quads->UnlockVertices();
    // Counted only after a successful lock, so a failed one adds no quad with stale corners.
    subset->AddPrimitiveCount(2);
  }
  // The corners are already in view space, so world and view must both be identity or they would
  // be transformed twice. The saved view is put back at the end for whatever draws next.
  gD3DDevice->SetTransform(D3DTS_WORLD, &IdentityMatrix);
  gD3DDevice->SetTransform(D3DTS_VIEW, &IdentityMatrix);
  quads->Render();
  // Back to zero, so the next bullet writes its quad at vertex 0 and does not draw this one again.
  subset->SetPrimitiveCount(0);
  gD3DDevice->SetTransform(D3DTS_VIEW, &view);
}

namespace {

std::vector<IZkTexture*> loadFrames(const std::string& pattern, IZkTexture*& last) {
  std::vector<IZkTexture*> frames;
  // The dot must stand fourth from the end, as in "a0000.dds". A refused pattern gives an empty
  // list and leaves last untouched.
  if (pattern.size() < 4 || pattern[pattern.size() - 4] != '.') {
    ReportError("length(str)-3]<>\".\": " + pattern, "mhl");
    return frames;
  }
  for (const std::string& name : FXSequenceNames(pattern)) {
    IZkTexture* texture = nullptr;
    if (gTextureManager) gTextureManager->LoadTexture(name, D3DFMT_UNKNOWN, texture, false);
    // A frame that did not load is kept as null, so the indices still follow the sequence.
    frames.push_back(texture);
    last = texture;
  }
  return frames;
}

}  // namespace
