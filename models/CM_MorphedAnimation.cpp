/*
 * Plays a morphing model, or a video clip in its place, inside a viewport. Load first looks for a
 * clip named after the mesh; without one it builds the morphed render object, its animation, and
 * on request the eyes, head parts, lamps and background around it. UnitTick then advances time_
 * and derives the key index, and RenderSelf hands that index to the morpher before drawing. A unit
 * may be linked to another, which then receives its pause, loop and visibility changes. AddHead
 * and AddItemModel show the full order: create, set the viewport, load, play.
 */
#include "models/CM_MorphedAnimation.h"

#include <algorithm>
#include <cmath>

#include "camera/CE_Camera.h"
#include "camera/CE_CameraAdapter.h"
#include "core/ClassManager.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/Paths.h"
#include "core/ge_global.h"
#include "core/ge_ini.h"
#include "models/CM_Animation.h"
#include "models/CM_Lamps.h"
#include "models/CM_Parser.h"
#include "models/CM_TreeManager.h"
#include "platform/PL_Files.h"
#include "platform/PL_Text.h"
#include "render/RE_Counters.h"
#include "render/RE_D3D.h"
#include "render/RE_Morpher.h"
#include "render/RE_RenderObject.h"
#include "render/RE_VideoRenderer.h"

namespace {

constexpr uint64_t kMorphedFlags = BRU_OPAQUE | BRU_VIDEOCARRIER | 0x2000000000;
constexpr uint64_t kInverseVertices = CMRO_INVERSE;  // parts drawn in the object's own frame
constexpr uint64_t kNoTrackFlag2 = 0x4;              // a part without a track of its own
constexpr uint64_t kRotateAboutZ = 4;
// One full turn takes five seconds.
constexpr float kItemTurnsPerSecond = 0.2f;  // as a ship preview turns

std::string meshField(const std::string& meshId, const char* field) {
  // Quoting makes the id a Lua string literal, so quotes or brackets in it can't break the
  // expression.
  return script_GetString("mesh[" + LuaQuote(meshId) + "]." + field);
}

std::string upperCase(std::string text) {
  // The parameter is unsigned char because toupper is undefined for negative values, which plain
  // char can hold for non-ASCII bytes.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

bool lowEffects() {
  return gGameIniTable && gGameIniTable->Text("poorfx") == "1";
}

}  // namespace

void TMorphedAnimatedObjClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  SetName("MorphedAnimatedObj");
  _Set(kMorphedFlags);
  animFlags_ = 0;
  // Registration is undone in Free.
  if (gUpdaterManager) gUpdaterManager->Register(this);
  video_ = nullptr;
  lastRenderedFrame_ = -1;
}

void TMorphedAnimatedObjClass::Free() {
  // Leaves the updater and the linked unit while this object is still whole; the base Free comes
  // last.
  if (gUpdaterManager && gUpdaterManager->IsRegistered(this)) gUpdaterManager->Unregister(this);
  LinkObject(nullptr);
  if (video_) video_->Free();
  video_ = nullptr;
  if (cameraAdapter_) cameraAdapter_->Free();
  cameraAdapter_ = nullptr;
  TBaseRenderUnit::Free();
}

void TMorphedAnimatedObjClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // Without this, the next SetPaused, SetLoop or SetVisible would call into a unit that no longer
  // exists.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && linked_ && sender == static_cast<IEngineObject*>(linked_))
    linked_ = nullptr;
  TBaseRenderUnit::Message(sender, msg, param);
}

bool TMorphedAnimatedObjClass::loadClip(const std::string& meshId) {
  if (video_) return false;
  // The order is the preference: when several files exist, .avi wins over .wmv, and .wmv over
  // .ogg.
  for (const char* extension : {".avi", ".wmv", ".ogg"}) {
    const std::string file = gDataPath + "cinematics/" + meshId + extension;
    if (!platform::FileExists(file)) continue;
    video_ = new VideoRendererClass(gD3D, gD3DDevice);
    video_->Load(platform::Utf8ToUtf16(file));
    video_->Stop();  // the clip waits at its start
    return true;
  }
  return false;
}

void TMorphedAnimatedObjClass::Load(const std::string& meshId, const std::string& name, uint64_t flags, bool withParts,
                                    const std::string& objectName, const std::string& secondMeshId) {
  SetName(name);
  const std::string folder = meshField(meshId, "path") + "/";
  std::string subObjectName = meshField(meshId, "name");
  TBaseRenderUnit* parent = Parent();
  // The lamps, background and sub-objects are attached to the parent, so loading can't go on
  // without one.
  if (!parent) {
    ReportError("TMorphedAnimatedObjClass.Load  AV (1)", "mhl");
    return;
  }
  parent->AddChild(this);
  // A clip replaces the model entirely: no tree, tracks or length are set, and RenderSelf draws
  // only the video.
  if (loadClip(meshId)) return;

  CMTreeClass* model = gCMTreeManager->GetCMTree(folder + meshId + ".cm");
  modelTree_ = model;
  // RenderSelf accepts only render objects with the morph flag, so the object is made with it
  // here.
  TRenderObject* morphRO = model->CreateMorphRO(objectName, 0, CMRO_MORPH);
  SetLocalMatrix(morphRO->localMatrix);
  AddRO(morphRO);

  std::string animationFile = folder + meshId + ".cma";
  std::string secondFile;
  // A second mesh supplies the animation and the sub-objects, while the shape stays with the
  // first. With meshId "a" and secondMeshId "b", the geometry comes from a.cm and the tracks from
  // b.cm; without "b" the tracks come from a.cma.
  if (!secondMeshId.empty()) {
    secondFile = meshField(secondMeshId, "path") + "/" + secondMeshId + ".cm";
    subObjectName = meshField(secondMeshId, "name");
    animationFile = secondFile;
  }
  WriteLog("Loading animation from CMA: " + animationFile);
  CMTreeClass* animation = gCMTreeManager->GetCMTree(animationFile);
  SetCMTree(animation);
  LoadAnimation(animation, objectName);

  CMTreeClass* second = secondFile.empty() ? nullptr : animation;
  // AddHead loads the same model twice and asks for parts only the first time, so eyes and
  // background aren't doubled.
  if (withParts) {
    createEyes(model, animation);
    createHeadParts(animation, model);
    parent->CreateLampsFromCM(animation, model);
    // The second mesh's background is used only when the flag asks for it and a second mesh was
    // given; otherwise the model's own serves.
    CMTreeClass* backgroundModel = (flags & MORPH_SCENE_BACKGROUND) && second ? second : model;
    GeomObjStruct* object = nullptr;
    if (backgroundModel->GetGeomobject("background", object)) {
      MultiroleBRUClass* background =
          CreateMultiroleBRU("background", parent, 0, kInverseVertices, backgroundModel, animation);
      background->_Set2(BRU2_OWNLIGHTING);
      parent->AddChild(background);
      background->SetVisible(true);
    }
  }

  TBaseRenderUnit* root = FindAncestorWithFlags(BRU_VIEWPORTROOT);
  if (!root) {
    ReportError("TMorphedAnimatedObjClass.Load: VPCH not found", "mhl");
    return;
  }
  // The scene colour is chosen in the same way, under its own flag.
  if (auto* viewportRoot = dynamic_cast<MultiroleBRUClass*>(root))
    viewportRoot->SetAmbientColor(((flags & MORPH_SCENE_AMBIENT) && second ? second : model)->GetSceneColor());

  if (!animation->tracks.empty() && !animation->animationRoot) {
    ReportError("CMAData.PAnimationRoot=nil", "mhl");
    return;
  }
  TRenderObject* ro = FindRO(objectName);
  if (!ro) {
    ReportError("(ro:=FindRO(Base)=nil)", "mhl");
    return;
  }
  // The morph streams come from the animation tree, so the render object must already be in place
  // and found by name.
  if (MorpherClass* morpher = ro->GetMorpher()) morpher->LoadStreamsFromCM(*animation);
  if (!animation->tracks.empty()) {
    const CMAnimationTrackStruct& first = animation->tracks.front();
    // The first track sets the length in seconds for the whole unit; calcCurFrame takes its key
    // count from the same track.
    length_ = (first.lastFrame - first.firstFrame) / kAnimationFramesPerSecond;
  }
  // The adapter is given two entries by position, first and second, so any other number of cameras
  // leaves the view alone.
  if (animation->CameraList.size() == 2) {
    cameraAdapter_ = new CameraAdapterClass();
    cameraAdapter_->Init(dynamic_cast<CameraClass*>(GetCamera()), this);
    cameraAdapter_->AttachAnimators(animation, animation->CameraList[0].names.name,
                                    animation->CameraList[1].names.name);
  }
  LoadSubObjects(parent, subObjectName, model);
}

void TMorphedAnimatedObjClass::createEyes(CMTreeClass* model, CMTreeClass* animation) {
  for (const char* name : {"eye1", "eye2"}) {
    GeomObjStruct* object = nullptr;
    if (!model->GetGeomobject(name, object)) continue;
    MultiroleBRUClass* eye = CreateMultiroleBRU(name, this, 0, kInverseVertices, model, animation);
    eye->SetVisible(true);
    eye->_Set2(BRU2_OWNLIGHTING);
    CMAnimationTrackStruct* track = nullptr;
    // The flag marks an eye for which the animation holds no track.
    if (!animation->GetAnimationTrack(name, track)) eye->_Set2(kNoTrackFlag2);
    AddChild(eye);
  }
}

void TMorphedAnimatedObjClass::createHeadParts(CMTreeClass* animation, CMTreeClass* model) {
  // Copies of the names: making units may load models, which must not move the list under us.
  std::vector<std::string> names;
  for (const GeomObjStruct& object : model->geomObjects) names.push_back(object.names.name);
  for (const std::string& name : names) {
    // The match ignores case and position, so "Headset_01" and "my_headset_2" both count. These
    // parts come from the head's own model.
    if (upperCase(name).find("HEADSET_") == std::string::npos) continue;
    MultiroleBRUClass* part = CreateMultiroleBRU(name, this, 0, 0, model, animation);
    part->_Set2(BRU2_OWNLIGHTING);
    part->SetVisible(true);
    part->SetLocalMatrix(IdentityMatrix);
    AddChild(part);
  }
  for (const std::string& name : names) {
    const std::string upper = upperCase(name);
    if (upper.find("DECOR_") == std::string::npos && upper.find("HELMET_") == std::string::npos) continue;
    // Here the object's name is itself a mesh id: its geometry comes from another tree, as that
    // tree's "base" object.
    CMTreeClass* decor = gCMTreeManager->GetCMTree(meshField(name, "path") + "/" + name);
    MultiroleBRUClass* part = CreateMultiroleBRU("base", this, 0, 0, decor, animation);
    part->_Set2(kNoTrackFlag2 | BRU2_OWNLIGHTING);
    part->SetVisible(true);
    D3DMATRIX matrix;
    // The head model's object of the same name only says where the decoration sits.
    model->GetGeomobjectMatrix(name, matrix);
    part->SetLocalMatrix(matrix);
    part->CreateLampsFromCM(nullptr, decor);
    part->CreateLampsFromMesh(decor, name);
    AddChild(part);
  }
}

// Sets time in seconds, where UnitTick gets milliseconds. Pause and loop bits are left as they
// are.
void TMorphedAnimatedObjClass::Play(float startTime) {
  animFlags_ |= MORPH_PLAYING;
  time_ = startTime;
}

void TMorphedAnimatedObjClass::SetPaused(bool paused) {
  if (paused)
    animFlags_ |= MORPH_PAUSED;
  else
    animFlags_ &= ~MORPH_PAUSED;
  // The call runs on down the chain of links, here and in SetLoop and SetVisible, so units must
  // not be linked in a ring: that would recurse without end.
  if (linked_) linked_->SetPaused(paused);
}

void TMorphedAnimatedObjClass::SetLoop(bool loop) {
  if (loop)
    animFlags_ |= MORPH_LOOP;
  else
    animFlags_ &= ~MORPH_LOOP;
  if (linked_) linked_->SetLoop(loop);
  if (video_) video_->SetLoop(loop);
}

void TMorphedAnimatedObjClass::SetVisible(bool on) {
  // Hiding stops the clip and showing plays it, so a hidden clip doesn't run on.
  if (video_) {
    video_->SetVisible(on);
    if (on)
      video_->Play();
    else
      video_->Stop();
  }
  if (linked_) linked_->SetVisible(on);
  TBaseRenderUnit::SetVisible(on);
}

void TMorphedAnimatedObjClass::LinkObject(TMorphedAnimatedObjClass* other) {
  // Linking the same unit again changes nothing as long as the subscription still stands.
  if (linked_ && linked_ == other && linked_->IsSubscriber(this)) return;
  // The old unit must be unsubscribed before the pointer is overwritten; null just ends the link.
  if (linked_) UnlinkSubscriber(linked_);
  linked_ = other;
  if (linked_) LinkSubscriber(linked_);
}

void TMorphedAnimatedObjClass::GetVideoRenderer(IZkVideoRenderer*& out) {
  out = video_;
}

void TMorphedAnimatedObjClass::SetupLights(uint64_t mask) {
  CM_SetupAnimatedLights(this, mask);
}

bool TMorphedAnimatedObjClass::hasTracks() const {
  CMTreeClass* animation = GetCMTree();
  return animation && !animation->tracks.empty();
}

void TMorphedAnimatedObjClass::calcCurFrame() {
  // A clip or a model without tracks has no length: its progress stays 0.
  progress_ = length_ > 0.0f ? std::min(time_ / length_, 1.0f) : 0.0f;
  if (!hasTracks()) return;
  const auto keyCount = static_cast<float>(GetCMTree()->tracks.front().AnimationKeys.size());
  // With 31 keys, progress 0.5 gives index 15 and progress 1 gives 30, the last key; subtracting
  // one keeps the index inside the list.
  frameIndex_ = static_cast<int32_t>(std::trunc((keyCount - 1.0f) * progress_));
}

void TMorphedAnimatedObjClass::UnitTick(float dt) {
  if (CoreIsPaused()) return;
  // A visible unit is resumed on each tick, and its linked unit with it, so a pause holds only
  // while the unit is hidden.
  if (_Is(BRU_VISIBLE)) SetPaused(false);
  if (animFlags_ & MORPH_PLAYING) {
    if (!(animFlags_ & MORPH_PAUSED)) time_ += dt * 0.001f;
    // A loop starts again at exactly 0, dropping any overshoot. Otherwise time_ stays past the
    // end, progress is capped at 1 and the last key stays on show.
    if (time_ >= length_) {
      if (animFlags_ & MORPH_LOOP)
        time_ = 0.0f;
      else
        animFlags_ &= ~MORPH_PLAYING;
    }
  }
  // Runs even when nothing plays, so a start time given to Play or a finished animation still
  // yields a matching key.
  calcCurFrame();
  TMorphedUnitTick::UnitTick(dt);
}

void TMorphedAnimatedObjClass::RenderSelf() {
  if (gRenderFrameCounter) lastRenderedFrame_ = static_cast<int64_t>(gRenderFrameCounter->GetFrame());
  if (video_) {
    // The clip fills the unit's viewport, and the rectangle is set on each draw so it follows a
    // moved or resized one.
    if (const D3DVIEWPORT9* viewport = GetViewport())
      video_->SetRect(static_cast<int32_t>(viewport->X), static_cast<int32_t>(viewport->Y),
                      static_cast<int32_t>(viewport->Width), static_cast<int32_t>(viewport->Height));
    video_->Render();
    return;
  }
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
  SetupLights(4);
  SetRenderStates();
  // When paused or with "poorfx" set to 1, the object is drawn in the shape of its last
  // UpdateMorph.
  const bool recompute = !(animFlags_ & MORPH_PAUSED) && !lowEffects();
  if (const std::vector<TRenderObject*>* ros = ROList())
    for (TRenderObject* ro : *ros) {
      // Visibility is tested before each object, so a unit hidden during the loop draws no more of
      // them.
      if (!_Is(BRU_VISIBLE)) break;
      if (!ro) continue;
      if (!ro->_Is(static_cast<uint32_t>(CMRO_MORPH), 0)) {
        ReportError("Unknown type of RO... 3D Engine crash", "mhl");
        return;
      }
      if (recompute) ro->UpdateMorph(frameIndex_);
      ro->Render();
    }
  ResetLights();
}

// --- builders on the render unit

TMorphedAnimatedObjClass* TBaseRenderUnit::AddHead(const std::string& name, const std::string& model,
                                                   int32_t viewportIndex, const std::string& scene,
                                                   uint64_t sceneFlags) {
  // Builds one unit, or two when the model also has a "base2" object, and returns the last one
  // made.
  auto* head = TBaseRenderUnit::Create<TMorphedAnimatedObjClass>(this);
  head->_Set2(BRU2_OWNLIGHTING);
  head->SetViewportIndex(viewportIndex);
  head->Load(model, name, sceneFlags, true, "base", scene);
  head->Play(0.0f);
  GeomObjStruct* object = nullptr;
  // A head shown as a clip has no model tree, so it is returned as it is.
  CMTreeClass* tree = head->GetModelTree();
  if (!tree || !tree->GetGeomobject("base2", object)) return head;
  auto* second = TBaseRenderUnit::Create<TMorphedAnimatedObjClass>(this);
  // The caller gets the second unit, and through this link its pause, loop and visibility calls
  // reach the first as well.
  second->LinkObject(head);
  second->SetViewportIndex(viewportIndex);
  second->_Set2(BRU2_OWNLIGHTING);
  second->Load(model, name, sceneFlags, false, "base2", scene);
  second->Play(0.0f);
  // Goes through the link, so the first unit loops too.
  second->SetLoop(true);
  return second;
}

// Shows an item turning about Z, with its animation taken from the "items_scene" mesh and no eyes,
// head parts or background.
TMorphedAnimatedObjClass* TBaseRenderUnit::AddItemModel(const std::string& name, const std::string& model,
                                                        int32_t viewportIndex) {
  auto* item = TBaseRenderUnit::Create<TMorphedAnimatedObjClass>(this);
  item->SetViewportIndex(viewportIndex);
  item->Load(model, name, 0, false, "base", "items_scene");
  IRotator* rotator = nullptr;
  item->GetRotator(rotator);
  if (rotator) {
    rotator->SetAxes(kRotateAboutZ);
    // Without a speed the rotator held the item still on its page.
    rotator->SetSpeedZ(kItemTurnsPerSecond);
  }
  item->_Set2(BRU2_OWNLIGHTING);
  if (TRenderObject* base = item->FindRO("base")) item->SetLocalMatrix(base->localMatrix);
  item->Play(0.0f);
  item->SetLoop(true);
  return item;  // Load made it this unit's child
}

void CM_RegisterMorphedAnimation() {
  gClassManager->RegisterClass<TMorphedAnimatedObjClass>("TMorphedAnimatedObjClass");
}
