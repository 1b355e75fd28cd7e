/*
 * Plays keyed model animations on two separate clocks. SimpleKeyAnimationClass walks one track and
 * writes the current key's matrix to its carrier and the key's colour to an optional target;
 * AnimatedObjClass is a render unit that loads a model, runs its own playback and draws itself
 * under its lamps' light. In both, Tick turns milliseconds into seconds, then into a progress from
 * 0 to 1, then into a whole key number. SetTrack or Load has to come first, because the playback
 * length is set there.
 */
#include "models/CM_Animation.h"

#include <algorithm>
#include <cmath>

#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "models/CM_Lamps.h"
#include "models/CM_TreeManager.h"
#include "platform/PL_Files.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"

namespace {

constexpr uint16_t kSunLightGroup = 18;
constexpr float kLampLightSpriteSize = 0.01f;  // the sprite is hidden while the lamp lights the unit

// Null when the carrier has no transform, or when there is no carrier; callers test for it and
// then leave the matrix step out.
IRenderUnitTransform* transformOf(IEngineObject* carrier) {
  return dynamic_cast<IRenderUnitTransform*>(carrier);
}

}  // namespace

// --- SimpleKeyAnimationClass

SimpleKeyAnimationClass* SimpleKeyAnimationClass::Create(IEngineObject* carrier, const std::string& trackName) {
  auto* animation = new SimpleKeyAnimationClass(carrier);
  animation->trackName_ = trackName;
  if (gUpdaterManager) gUpdaterManager->Register(animation);
  return animation;
}

// The track is borrowed, not copied, so it must outlive its use here. Part frames are cut off: a
// track from 10 to 40.7 counts 30 frames, and the length is those 30 divided by the frame rate. A
// null track leaves the current one in place.
bool SimpleKeyAnimationClass::SetTrack(CMAnimationTrackStruct* track) {
  if (!track) return false;
  track_ = track;
  frameCount_ = static_cast<int32_t>(std::trunc(track->lastFrame - track->firstFrame));
  length_ = static_cast<float>(frameCount_) / kAnimationFramesPerSecond;
  return true;
}

void SimpleKeyAnimationClass::Tick(float dt) {
  if (CoreIsPaused() || !track_) return;
  time_ += dt * 0.001f;
  // The wrap drops the overshoot: with a length of 2 seconds, 2.01 goes back to 0, not to 0.01.
  if (time_ >= length_) time_ = 0.0f;
  // A track shorter than one frame has no length to divide by: it holds key 0.
  progress_ = length_ > 0.0f ? std::min(time_ / length_, 1.0f) : 0.0f;
  const auto keyCount = static_cast<int32_t>(track_->AnimationKeys.size());
  // The key number is cut down, not rounded: 11 keys at progress 0.57 give 5.7, so key 5. A track
  // without keys can still give 0 here, so the number is checked against the count before a key is
  // read.
  currentKey_ = static_cast<int32_t>(std::trunc(static_cast<float>(keyCount - 1) * progress_));
  if (!(flags_ & KEYANIM_NOMATRIX))
    if (IRenderUnitTransform* carrier = transformOf(GetCarrier())) {
      D3DMATRIX matrix;
      // The carrier's matrix is read first because GetMatrix leaves its argument untouched when
      // there is no valid key; writing it back then changes nothing.
      carrier->GetLocalMatrix(matrix);
      GetMatrix(matrix);
      carrier->SetLocalMatrix(matrix);
    }
  if (colourTarget_) {
    // Without a valid key the target gets plain white and a value of 1.
    const bool valid = currentKey_ >= 0 && currentKey_ < keyCount;
    const CMAnimationKEY* key = valid ? &track_->AnimationKeys[static_cast<size_t>(currentKey_)] : nullptr;
    colourTarget_->SetKeyColour(key ? key->colour : D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f}, key ? key->value : 1.0f);
  }
}

void SimpleKeyAnimationClass::GetMatrix(D3DMATRIX& out) {
  if (!track_ || currentKey_ < 0 || currentKey_ >= static_cast<int32_t>(track_->AnimationKeys.size())) return;
  const D3DMATRIX& key = track_->AnimationKeys[static_cast<size_t>(currentKey_)].matrix;
  if (!(flags_ & KEYANIM_INVERSE)) {
    out = key;
    return;
  }
  D3DXMATRIX inverse;
  D3DXMatrixInverse(&inverse, nullptr, reinterpret_cast<const D3DXMATRIX*>(&key));
  D3DXMATRIX own = IdentityMatrix;
  if (IRenderUnitTransform* carrier = transformOf(GetCarrier())) carrier->GetLocalMatrix(own);
  // The fourth row holds the translation. The carrier's own is put back, so an inverted key turns
  // the carrier but does not move it; without a transform to read, the translation is zero.
  inverse._41 = own._41;
  inverse._42 = own._42;
  inverse._43 = own._43;
  out = inverse;
}

ICreateCopy* SimpleKeyAnimationClass::CreateCopy(TBaseRenderUnit* newCarrier) {
  if (!newCarrier) return nullptr;
  IRenderUnitTransform* carrier = newCarrier;
  // The copy shares the track and takes the flags, but not the clock or the colour target, which
  // has to be set on it separately.
  SimpleKeyAnimationClass* copy = Create(carrier, trackName_);
  copy->SetTrack(track_);
  copy->SetFlags(flags_);
  return copy;
}

void SimpleKeyAnimationClass::Free() {
  trackName_.clear();
  colourTarget_ = nullptr;
  track_ = nullptr;
  ClamClass::Free();
}

// --- AnimatedObjClass

void AnimatedObjClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  SetName("AnimatedObj");
  _Set(BRU_ANIMATEDOBJ);
  animFlags_ = 0;
  time_ = 0.0f;
  length_ = 0.0f;
  progress_ = 0.0f;
  frameIndex_ = 0;
  ended_ = false;
}

bool AnimatedObjClass::hasTracks() const {
  return GetCMTree() && !GetCMTree()->tracks.empty();
}

void AnimatedObjClass::Load(const std::string& meshId, const std::string& objectName, uint64_t roFlags) {
  // The id is quoted because it becomes a string key inside a Lua expression. For the id "bob"
  // with the path "models", the files are models/bob.cm and models/bob.cma.
  const std::string folder = script_GetString("mesh[" + LuaQuote(meshId) + "].path") + "/";
  const std::string modelFile = folder + meshId + ".cm";
  const std::string animationFile = folder + meshId + ".cma";
  CMTreeClass* model = gCMTreeManager->GetCMTree(modelFile);
  // The .cma file supplies the tracks when it exists; otherwise the model file stands in for it.
  // The geometry below comes from the model in both cases.
  CMTreeClass* animation = platform::FileExists(animationFile) ? gCMTreeManager->GetCMTree(animationFile) : model;
  SetCMTree(animation);
  GeomObjStruct* object = nullptr;
  if (!model->GetGeomobject(objectName, object)) {
    ReportError("not cmtree.GetGeomobject(_GOName,pgeomobj): " + objectName, "mhl");
    return;
  }
  TRenderObject* ro = model->CreateRO(objectName, 0, roFlags);
  AddRO(ro);
  // This has to follow AddRO, since it reads the material from the first render object and reports
  // an empty list as a fault.
  saveRoMaterial();
  SetLocalMatrix(ro->localMatrix);
  LoadAnimation(animation, objectName);
  // The lamps are created on the parent, so a unit loaded without one gets none.
  if (Parent()) Parent()->CreateLampsFromCM(animation, model);
  if (animation->tracks.empty()) return;
  if (!animation->animationRoot) {
    ReportError("CMAData.PAnimationRoot=nil", "mhl");
    return;
  }
  const CMAnimationTrackStruct& first = animation->tracks.front();
  // The first track sets the length for the whole object. Unlike SetTrack, part frames count here.
  length_ = (first.lastFrame - first.firstFrame) / kAnimationFramesPerSecond;
}

void AnimatedObjClass::saveRoMaterial() {
  const std::vector<TRenderObject*>* ros = ROList();
  if (!ros) return;
  if (ros->empty()) {
    ReportError("AnimatedObjClass.SaveRoMaterial: ROList.Count=0", "mhl");
    return;
  }
  if (ROMaterialClass* first = ros->front() ? ros->front()->GetMaterial(0) : nullptr) {
    first->GetD3DMaterial(savedMaterial_);
    workingMaterial_ = savedMaterial_;
  }
}

TRenderObject* AnimatedObjClass::GetFirstRO() {
  const std::vector<TRenderObject*>* ros = ROList();
  if (!ros || ros->empty()) {
    ReportError("AnimatedObjClass.GetROMaterialPointer: ROList.Count=0", "mhl");
    return nullptr;
  }
  return ros->front();
}

void AnimatedObjClass::SetIntensity(float factor) {
  const std::vector<TRenderObject*>* ros = ROList();
  if (!ros) {
    ReportError("AnimatedObjClass.GetROMaterialPointer: ROList=nil", "mhl");
    return;
  }
  if (ros->empty()) {
    ReportError("AnimatedObjClass.GetROMaterialPointer: ROList.Count=0", "mhl");
    return;
  }
  const D3DCOLORVALUE white{1.0f, 1.0f, 1.0f, 1.0f};
  // The saved material is overwritten as well, so the colours read from the model are gone after
  // this call. The factor scales alpha too: 0.5 puts 0.5 into all four channels of each colour.
  savedMaterial_.Diffuse = savedMaterial_.Ambient = savedMaterial_.Specular = savedMaterial_.Emissive = white;
  const D3DCOLORVALUE scaled{factor, factor, factor, factor};
  workingMaterial_.Diffuse = workingMaterial_.Ambient = workingMaterial_.Specular = workingMaterial_.Emissive = scaled;
}

// The start time is in seconds. The loop, discard and pause flags are kept, so a unit that has
// ended plays again under the same settings.
void AnimatedObjClass::Play(float startTime) {
  animFlags_ |= ANIM_PLAYING;
  time_ = startTime;
  ended_ = false;
}

void AnimatedObjClass::SetPaused(bool paused) {
  if (paused)
    animFlags_ |= ANIM_PAUSED;
  else
    animFlags_ &= ~ANIM_PAUSED;
}

void AnimatedObjClass::Tick(float dt) {
  // The pause flag is taken from the core at each tick, so a value set through SetPaused lasts
  // just until the next one.
  SetPaused(CoreIsPaused());
  if (animFlags_ & ANIM_PLAYING) {
    if (!(animFlags_ & ANIM_PAUSED)) time_ += dt * 0.001f;
    // This test also runs while paused. With a length of 0 and no loop, playback ends on its first
    // tick.
    if (time_ >= length_) {
      if (animFlags_ & ANIM_LOOP) {
        time_ = 0.0f;
      } else {
        if (animFlags_ & ANIM_DISCARD) MarkDiscarded();
        animFlags_ &= ~ANIM_PLAYING;
        // Ended playback rests on its last moment, so its progress reads 1.
        time_ = length_;
        ended_ = true;
      }
    }
  }
  // Without tracks there is no length: 0 until playback has ended, then 1.
  progress_ = length_ > 0.0f ? time_ / length_ : (ended_ ? 1.0f : 0.0f);
  if (hasTracks()) {
    const auto keyCount = static_cast<float>(GetCMTree()->tracks.front().AnimationKeys.size());
    // Rounding goes to the nearest key, unlike the cut in SimpleKeyAnimationClass: 11 keys at
    // progress 0.57 give key 6, and progress 1 gives the last key, 10.
    frameIndex_ = static_cast<int32_t>(std::nearbyint((keyCount - 1.0f) * progress_));
  }
}

void AnimatedObjClass::RenderSelf() {
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
  SetupLights(4);
  SetRenderStates();
  if (const std::vector<TRenderObject*>* ros = ROList())
    for (TRenderObject* ro : *ros) {
      // Leaving the loop instead of the method means that ResetLights still runs, so the lights
      // set up above do not stay on for whatever is drawn next.
      if (!_Is(BRU_VISIBLE)) break;
      if (!ro) continue;
      // Render objects can be shared with copies of this unit, so the unit's own material is
      // written just before each draw.
      if (ROMaterialClass* first = ro->GetMaterial(0)) first->SetD3DMaterial(workingMaterial_);
      ro->Render();
    }
  ResetLights();
}

void AnimatedObjClass::SetupLights(uint64_t mask) {
  CM_SetupAnimatedLights(this, mask);
}

void CM_SetupAnimatedLights(TBaseRenderUnit* unit, uint64_t mask) {
  // The parent adds its lights first, under the same mask. Bit 2 asks for the sun and bit 4 for
  // the unit's own lamps, so RenderSelf, which passes 4, does not ask for the sun.
  if (unit->_Is2(BRU2_PARENTLIGHTS) && unit->Parent()) unit->Parent()->SetupLights(mask);
  TLightManager* lights = gEngine && gEngine->GetViewports() ? gEngine->GetViewports()->GetLightManager() : nullptr;
  if (!lights) return;
  const TEnvironmentSet* environment = nullptr;
  if ((mask & 2) && RE_GetEnvironmentSet(environment) && environment)
    lights->AddDirectionalLight(kSunLightGroup, environment->DirLightDirection, environment->DirLightColor);
  if (!(mask & 4) || !unit->ChildsBRU()) return;
  for (TBaseRenderUnit* child : *unit->ChildsBRU()) {
    auto* lamp = dynamic_cast<TLampClass*>(child);
    if (!lamp || !lamp->_Is(BRU_LAMP)) continue;
    lamp->ApplySize(kLampLightSpriteSize);
    const float intensity = lamp->GetIntensity();
    D3DXCOLOR colour(lamp->GetColor());
    // Intensity scales the three colour channels and leaves alpha alone: red 0.8 at intensity 0.5
    // gives 0.4.
    colour.r *= intensity;
    colour.g *= intensity;
    colour.b *= intensity;
    D3DXVECTOR3 position;
    lamp->GetPosition(position);
    lights->AddPointLight(kUnitLightsGroup, position, colour, 1.0f, 0.0f);
  }
}

TBaseRenderUnit* AnimatedObjClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = TBaseRenderUnit::CreateCopy(cls, newParent);
  // The base makes a unit of the class asked for, which need not be an animated one; in that case
  // it is returned as the base made it. An animated copy goes on from the same moment of playback.
  if (auto* copy = dynamic_cast<AnimatedObjClass*>(copyUnit)) {
    copy->animFlags_ = animFlags_;
    copy->progress_ = progress_;
    copy->frameIndex_ = frameIndex_;
    copy->time_ = time_;
    copy->length_ = length_;
    copy->ended_ = ended_;
    // The copy shares the render objects: it draws with the same material.
    copy->savedMaterial_ = savedMaterial_;
    copy->workingMaterial_ = workingMaterial_;
  }
  return copyUnit;
}
