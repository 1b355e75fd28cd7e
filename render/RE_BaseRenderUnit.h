// Render unit: the scene-graph node of everything drawn. Units form trees
// under a root; each carries base, local and world matrices, render objects,
// bounds, two 64-bit flag sets and lazily made components. A unit in a tree is
// never freed directly: it is marked discarded, and the root's clean-up after
// drawing discards and releases it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "core/EngineObject.h"
#include "core/VectorLib.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_CameraInterfaces.h"
#include "render/RE_Helpers.h"
#include "render/RE_Interfaces.h"
#include "render/RE_UnitComponents.h"

class TRenderObject;
class IBoundingSphere2;
class CMTreeClass;
struct BoundingSphereStruct;
struct FXDescrStruct;
class ManagedObjectClass;
class IRenderStatesInterface;
class IFogOperationsInterface;
class TBaseRenderUnit;
class ShipConfigClass;
class TLampClass;
class MultiroleBRUClass;
class ShipClass;
class TMorphedAnimatedObjClass;

// --- flag set 1
constexpr uint64_t BRU_UNDEFINED = 0x1;  // left by DiscardBRU; searches skip such units
constexpr uint64_t BRU_TURRET = 0x2;
constexpr uint64_t BRU_PHYSICAL = 0x4;
constexpr uint64_t BRU_LAMP = 0x10;
constexpr uint64_t BRU_ROOT = 0x40;
constexpr uint64_t BRU_BILLBOARD = 0x1000;
constexpr uint64_t BRU_DONTCREATECOPY = 0x2000;
constexpr uint64_t BRU_CANNON = 0x40000;
constexpr uint64_t BRU_OPAQUE = 0x80000;  // drawn in pass 2
constexpr uint64_t BRU_DISCARDED = 0x200000;
constexpr uint64_t BRU_BLEND = 0x800000;  // drawn in pass 1
constexpr uint64_t BRU_LASER = 0x40000000;
constexpr uint64_t BRU_EFFECT = 0x80000000;
constexpr uint64_t BRU_VISIBLE = 0x0002000000000000;
constexpr uint64_t BRU_LENSFLARE = 0x0800000000000000;
constexpr uint64_t BRU_RENDERDELAY = 0x8000000000000000;

// --- flag set 2
constexpr uint64_t BRU2_SUNAMBIENT = 0x10;
constexpr uint64_t BRU2_PARENTLIGHTS = 0x200;
constexpr uint64_t BRU2_OWNLIGHTING = 0x400;
constexpr uint64_t BRU2_FREEAXISROTATION = 0x8000;
constexpr uint64_t BRU2_ROSNOTOWNED = 0x10000;    // ROList shared with the copy's source
constexpr uint64_t BRU2_TREENOTOWNED = 0x100000;  // CM tree shared with the copy's source
constexpr uint64_t BRU2_SPHERESFOLLOW = 0x1000000;
constexpr uint64_t BRU2_CHILDRENUNTRANSFORMED = 0x2000000;
constexpr uint64_t BRU2_SHIPPREVIEW = 0x80000000;
constexpr uint64_t BRU2_SELFTRANSFORM = 0x4000000000000000;

// Render passes and render-list entry kinds.
constexpr int32_t RENDER_PASS_BLEND = 1;
constexpr int32_t RENDER_PASS_OPAQUE = 2;
constexpr int16_t RL_RENDER = 1;
constexpr int16_t RL_RESTORESTATES = 2;
constexpr int16_t RL_SETSTATES = 8;

class IFlags : public virtual IEngineObject {
 public:
  virtual bool _Is(uint64_t mask) = 0;  // any bit of the mask
  virtual void _Set(uint64_t mask) = 0;
  virtual void _Clear(uint64_t mask) = 0;
};

class IFlags2 : public IFlags {
 public:
  virtual bool _Is2(uint64_t mask) = 0;
  virtual void _Set2(uint64_t mask) = 0;
  virtual void _Clear2(uint64_t mask) = 0;
};

class IRenderUnitTransform : public virtual IEngineObject {
 public:
  virtual void GetWorldMatrix(D3DMATRIX& out) = 0;
  virtual void GetLocalMatrix(D3DMATRIX& out) = 0;
  virtual void SetLocalMatrix(const D3DMATRIX& m) = 0;
  virtual void SetMatrix(const D3DMATRIX& m) = 0;  // base and local
  virtual void GetBaseMatrix(D3DMATRIX& out) = 0;
  virtual void GetBoundsCenter(D3DVECTOR& out) = 0;
  virtual double GetRadius() = 0;  // as the last GetBounds left it
  virtual float GetRadiusSingle() = 0;
  virtual void SetWorldPosition(const D3DVECTOR& v) = 0;
  virtual void SetPosition(const D3DVECTOR& v) = 0;
  virtual void GetPosition(D3DVECTOR& out) = 0;
};

class IScreenProjection : public virtual IEngineObject {
 public:
  // Every output may be nil.
  virtual void ProjectToScreen(D3DXVECTOR4* clip, D3DVECTOR* screen, D3DMATRIX* projection, D3DMATRIX* view,
                               IEngineObject** camera) = 0;
  virtual float CalcProjectedScale(const D3DVECTOR& a, const D3DVECTOR& b, float depth, float size) = 0;
  virtual bool IsInView() = 0;
  virtual void ConvertWToSC() = 0;  // not supported: fatal
  virtual void GetScreenPosition(D3DVECTOR& out) = 0;
  virtual void UpdateScreenPosition() = 0;
  virtual float GetScreenScale() = 0;
};

// The render root's side of the units' protocol: the frame's environment
// test, the render list, the viewport list's cameras and rectangles, and the
// light manager. The root installs itself with SetRenderRootLink; without a
// link nothing is queued, units have no camera and lights are left alone.
class IRenderRootLink {
 public:
  virtual bool HasEnvironment() = 0;  // a planet-system environment exists this frame
  virtual void QueueRenderEntry(TBaseRenderUnit* unit, int16_t kind) = 0;
  // The camera of a viewport entry (it answers ICameraPosition and
  // ICameraMatrices), or nil; the entry's rectangle, nil for a bad index.
  virtual IEngineObject* GetViewportCamera(int32_t viewportIndex) = 0;
  virtual const D3DVIEWPORT9* GetViewportRect(int32_t viewportIndex) = 0;
  // Steps after the parent's of SetupLights: the unit's own lights, the suns
  // (mask bit 2) and the lamp children (mask bit 4).
  virtual void AddUnitLights(TBaseRenderUnit* unit, uint64_t mask) = 0;
  virtual void RemoveLights(uint16_t mask) = 0;
  // The sun-ambient colour of the planet-system environment; false without one.
  virtual bool GetSunAmbient(D3DCOLOR& out) = 0;

 protected:
  ~IRenderRootLink() = default;
};
void SetRenderRootLink(IRenderRootLink* link);  // nullptr removes it
IRenderRootLink* GetRenderRootLink();

// A render-unit class: makes an instance not yet initialised (Init follows).
using TBRUClass = TBaseRenderUnit* (*)();
template <typename T>
TBaseRenderUnit* NewRenderUnit() {
  return new T();
}

// Makers of the components and units that later units provide; a unit asks
// them on first use and gets nothing while a maker is not installed.
struct RenderUnitMakers {
  std::function<IRotator*(TBaseRenderUnit*)> rotator;
  std::function<IRenderOps*(TBaseRenderUnit*)> renderOps;
  std::function<IGameInterface*(TBaseRenderUnit*)> gameInterface;
  std::function<IPhysicOps*(TBaseRenderUnit*)> physicOps;
  // A sphere container unit under the unit (not yet added), answering IBoundingSphere2.
  std::function<TBaseRenderUnit*(TBaseRenderUnit*)> bspheresContainer;
  std::function<IEngineObject*(TBaseRenderUnit* unit, TBaseRenderUnit* link)> killer;
  // Pooled creation of a unit of a class (the effect pools); nil: the class's own Init.
  std::function<TBaseRenderUnit*(TBRUClass cls, TBaseRenderUnit* parent)> createBRU;
  std::function<void(TBaseRenderUnit*)> dropFollowedObject;  // the camera stops following a discarded unit
  // The unit's helper containers: each made under the unit, added to its
  // children and subscribed to it by its own set-up.
  std::function<TBaseRenderUnit*(TBaseRenderUnit*)> helpersContainer;
  std::function<TBaseRenderUnit*(TBaseRenderUnit*)> uhelpersContainer;
  // The placeholder CreateNullUnit puts in a removed child's slot, made under
  // the unit (the models' multirole unit); a plain unit while not installed.
  std::function<TBaseRenderUnit*(TBaseRenderUnit*)> nullUnit;
  // The render root's cursor, made under the root (not yet added).
  std::function<TBaseRenderUnit*(TBaseRenderUnit*)> cursor;
};
extern RenderUnitMakers gRenderUnitMakers;

// Counts every change that may have moved a unit or changed its radius (a
// transform, a world position set by hand, a new radius): an answer about
// where units lie, kept while the count is the same, is still true.
extern uint64_t gUnitPlacementStamp;

// Off: helper and sphere containers transform their children every frame,
// where one whose place and children did not change since its last
// transform passes over it (the reference the shortcut is checked against).
extern bool gStillContainerShortcut;
extern uint64_t gStillContainerSkips;  // container transforms passed over

// The parent matrix a container's last transform was passed.
struct TPassedMatrix {
  D3DXMATRIX matrix;
  bool kept = false;  // false before the first transform
  bool none = false;  // nil was passed
};

// Where a unit lies as seen through a view matrix (x right, y up, z ahead):
// the one reading the frustum test and the HUD's markers and radar share.
struct TViewAngles {
  D3DXVECTOR3 q{0.0f, 0.0f, 0.0f};  // the unit in the view's frame, x toward the screen's right
  float length = 0.0f;              // |q|
  float elevation = 0.0f;           // e, radians: sin e = q.y / |q|
  float horizontal = 0.0f;          // h, 0 ... 2π from the left through ahead; h <= π in the front half
  float sideways = 0.0f;            // cos h
  float vertical = 0.0f;            // sin e
  bool front = true;                // h <= π (q.z >= 0)
};

class TBaseRenderUnit : public TEngineObject,
                        public IFlags2,
                        public INameInterface,
                        public ICameraDistance,
                        public ICameraMatrices,
                        public IScreenProjection,
                        public IRenderUnitTransform,
                        public IUnitHelpers,
                        public IUnitUHelpers {
 public:
  // The virtual constructor of every unit class: a new instance of the class, Init (parent).
  template <typename T = TBaseRenderUnit>
  static T* Create(TBaseRenderUnit* parent) {
    T* unit = new T();
    unit->Init(parent);
    return unit;
  }
  static TBaseRenderUnit* CreateOfClass(TBRUClass cls, TBaseRenderUnit* parent);
  static int64_t LiveUnitCount();  // diagnostic: units set up and not yet freed, idle pooled ones included

  // --- construction and identity
  virtual void Init(TBaseRenderUnit* parent);   // empties the lists, then Setup
  virtual void Setup(TBaseRenderUnit* parent);  // also reruns when a pool reuses the unit
  virtual TBRUClass ClassType() const { return &NewRenderUnit<TBaseRenderUnit>; }  // each class names itself
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  std::string GetName() override { return name_; }
  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) override { setNames(name, strID_); }
  const std::string& GetStrID() const { return strID_; }
  void SetStrID(const std::string& id) { setNames(name_, id); }
  // The living units whose name or strID is the text in any case, as
  // SameTextIgnoreCase compares, in no order; nil for an empty text, which
  // is not indexed.
  static const std::vector<TBaseRenderUnit*>* UnitsNamed(const std::string& text);
  std::string GetDebugName();
  void SetManagedObject(ManagedObjectClass* entry) { poolEntry_ = entry; }
  ManagedObjectClass* GetManagedObject() const { return poolEntry_; }
  TBaseRenderUnit* GetTemplate() const { return template_; }
  void SetTemplate(TBaseRenderUnit* unit) { template_ = unit; }
  // Effects (RE_FXTemplates.cpp): the first template of the list (default
  // gFXTemplates) named exactly so, case counting, none being fatal; a copy of
  // a template spawned under this unit; on a template, a copy under the
  // parent a configuration names.
  static TBaseRenderUnit* FindFXTemplate(const std::string& name, const std::vector<TBaseRenderUnit*>* list = nullptr);
  TBaseRenderUnit* SpawnEffect(TBaseRenderUnit* fxTemplate, const FXDescrStruct* desc);
  TBaseRenderUnit* SpawnEffect2(IEngineObject* config);

  // --- flags
  // Final: read on every unit of every walk, they need no virtual call.
  bool _Is(uint64_t mask) final { return (flags_ & mask) != 0; }
  void _Set(uint64_t mask) override { assignFlags(flags_ | mask); }
  void _Clear(uint64_t mask) override { assignFlags(flags_ & ~mask); }
  bool _Is2(uint64_t mask) final { return (flags2_ & mask) != 0; }
  void _Set2(uint64_t mask) override { flags2_ |= mask; }
  void _Clear2(uint64_t mask) override { flags2_ &= ~mask; }
  uint64_t Flags() const { return flags_; }
  uint64_t Flags2() const { return flags2_; }

  // --- tree
  virtual void AddChild(TBaseRenderUnit* unit);  // does not set the child's parent
  virtual void OnAddToParent(TBaseRenderUnit* parent) {}
  virtual void OnAttach(TBaseRenderUnit* parent) {}
  virtual void OnDetach() {}
  void Attach(TBaseRenderUnit* unit);
  void Detach();
  void RemoveChild(TBaseRenderUnit* unit);  // the slot gets a null placeholder; the list keeps its length
  bool ReplaceChildWithNull(TBaseRenderUnit* unit);
  TBaseRenderUnit* CreateNullUnit();
  void AdoptChild(TBaseRenderUnit* unit, TBaseRenderUnit* pending);
  void SetPendingParent(TBaseRenderUnit* unit) { pendingParent_ = unit; }
  TBaseRenderUnit* GetPendingParent() const { return pendingParent_; }
  void ApplyPendingParents();
  bool GetParent(TBaseRenderUnit*& parent) const;
  TBaseRenderUnit* Parent() const { return parent_; }
  bool GetChild(int32_t i, TBaseRenderUnit*& child) const;
  int32_t ChildCount() const { return static_cast<int32_t>(childs_.size()); }
  // Calls visit(child) for each child in order, by index, as the list may
  // grow during the walk.
  template <typename Visit>
  void ForEachChild(Visit&& visit) const {
    for (size_t i = 0; i < childs_.size(); ++i)
      if (TBaseRenderUnit* child = childs_[i]) visit(child);
  }
  // ForEachChild for the frame's walks over the whole tree: the children a
  // few places ahead are fetched from memory while this one is visited, and
  // the next one's child list, as a battle's units lie scattered in memory
  // and each visit would otherwise wait for its unit in turn.
  template <typename Visit>
  void ForEachChildFetched(Visit&& visit) const {
    constexpr size_t kAhead = 4;
    for (size_t i = 0; i < kAhead && i < childs_.size(); ++i) FetchWalked(childs_[i]);
    for (size_t i = 0; i < childs_.size(); ++i) {
      if (i + kAhead < childs_.size()) FetchWalked(childs_[i + kAhead]);
      if (i + 1 < childs_.size() && childs_[i + 1]) __builtin_prefetch(childs_[i + 1]->childs_.data());
      if (TBaseRenderUnit* child = childs_[i]) visit(child);
    }
  }
  // Starts fetching what the walks read of the unit: its class table at the
  // start, then the child list through the group, which lie on at most two
  // lines; nil fetches nothing.
  static void FetchWalked(const TBaseRenderUnit* unit) {
    if (!unit) return;
    __builtin_prefetch(unit);
    __builtin_prefetch(&unit->childs_);
    __builtin_prefetch(&unit->renderGroup_);
  }
  // Nil before the first child and after the discard.
  const std::vector<TBaseRenderUnit*>* ChildsBRU() const { return childListMade_ ? &childs_ : nullptr; }
  int32_t AttachCount() const { return attachCount_; }
  void SortChildren();
  void SetSortOrder(float value) { sortOrder_ = value; }
  float GetSortOrder() const { return sortOrder_; }

  // --- render objects
  void AddRO(TRenderObject* ro);
  const std::vector<TRenderObject*>* ROList() const { return roList_.get(); }
  // A new render object of the given layout (no state flags) added to the list.
  TRenderObject* CreateRO(uint32_t pool, uint32_t usage, uint32_t elementCount, uint64_t layout);
  TRenderObject* FindRO(const std::string& geometryObjectName) const;  // the last match, any case; nil if none
  void SortROs();                                                      // ascending by sort value
  void SetROsNoLight();  // every render object of the unit stops being drawn
  // A unit built from model geometry draws in the blend pass when its first
  // material blends, else in the opaque pass; mixed objects are logged.
  static bool CheckBlendStatus(TRenderObject* ro, IFlags* unitFlags);

  // --- state
  virtual void SetVisible(bool on);
  void SetVisibleTree(bool on);
  void SetRenderGroup(int16_t group) { renderGroup_ = group; }
  int16_t GetRenderGroup() const { return renderGroup_; }
  void SetRenderGroupTree(int16_t group);
  void SetViewportIndex(int32_t index) { viewportIndex_ = index; }
  int32_t GetViewportIndex() const { return viewportIndex_; }
  void RegisterTicked();  // with the render-unit tick manager, into the unit's tick slot
  void SetBPU(IRenderUnitPhysics* bpu) { bpu_ = bpu; }
  virtual bool GetBPU(IRenderUnitPhysics*& bpu) const;
  void ApplyBPUMatrix();
  void AddLightMaskBits(uint16_t bits) { lightMask_ |= bits; }
  uint16_t GetLightMask() const { return lightMask_; }
  void SetCMTree(CMTreeClass* tree) { cmTree_ = tree; }  // takes over one hold of the tree
  CMTreeClass* GetCMTree() const { return cmTree_; }
  // Builds the unit from the mesh-table entry of meshId (ships); the unit itself, or nil when the class builds nothing.
  virtual TBaseRenderUnit* LoadModel(const std::string& meshId, const std::string& name, ShipConfigClass* config) {
    return nullptr;
  }

  // --- searches: depth first, the unit itself first
  TBaseRenderUnit* FindByName(const std::string& name);
  TBaseRenderUnit* FindByStrID(const std::string& id);
  bool ContainsUnit(const TBaseRenderUnit* unit) const;
  TBaseRenderUnit* FindAncestorWithFlags(uint64_t mask);
  std::vector<TBaseRenderUnit*> GetBRUListWithFlag(uint64_t mask);
  // Change stamps of every tree: a list of units taken by GetBRUListWithFlag
  // when the clock read `clock` is still what a new walk gives while no unit
  // carrying a bit of the mask joined or left a tree or lies in a list a sort
  // reordered, and none gained or lost such a bit or its definition since.
  static uint64_t TreeClock() { return sTreeClock; }
  static bool TreeUnchangedSince(uint64_t mask, uint64_t clock);
  // Whether walks for a mask still pass over subtrees that hold none of it;
  // a unit listed by two units ends that, and only a test that made such a
  // list sets it back.
  static bool TreeFlagsKept() { return !sTreeFlagsLost; }
  static void KeepTreeFlagsAgain() { sTreeFlagsLost = false; }
  bool ForEachInTree(const std::function<bool(TBaseRenderUnit*, void*)>& callback, void* data);
  void DumpTree();
  static bool FindChildOfClass(TBaseRenderUnit* unit, TBaseRenderUnit*& child, const std::type_info& cls);
  static bool CheckClassType(const TBaseRenderUnit* object, const std::type_info& cls);
  TBaseRenderUnit* GetRoot();

  // --- components, made on first use where a maker exists
  void GetRenderStates(IRenderStatesInterface*& out);
  // The unit's own fog over its render states, made on first use by the
  // factory of render/RE_Fog.h; nil while none is installed.
  void GetFog(IFogOperationsInterface*& out);
  void GetGameInterface(IGameInterface*& out);
  IRenderOps* GetRenderOps();
  void GetRotator(IRotator*& out);
  IPhysicOps* GetPhysicOps();  // the IPhysicOps query
  void SetLights(ILights* lights) { lights_ = lights; }
  ILights* GetLights() const { return lights_; }
  void SetKeyAnimation(IKeyAnimation* animation) { keyAnimation_ = animation; }
  IKeyAnimation* GetKeyAnimation() const { return keyAnimation_; }
  // Binds the track of the tree's object of that name (geometry object,
  // helper, light, camera, then a top-level track) as the unit's key
  // animation. False without a tree, a name or a track: an object without
  // a track keeps the animation bound before, a name not found clears it.
  bool LoadAnimation(CMTreeClass* tree, const std::string& name);
  void CreateBSpheresContainer();
  void SetBSpheresContainer(TBaseRenderUnit* container);
  TBaseRenderUnit* GetBSpheresContainer() const { return sphereContainer_; }  // the IBoundingSphere2 unit
  IBoundingSphere2* GetBoundingSpheres2() const;                              // nil when none
  void AttachKiller(TBaseRenderUnit* unit);
  void SetCollisionEvent(IGameCollisionEvent* handler) { collisionEvent_ = handler; }
  void GetCollisionEvent(IGameCollisionEvent*& out) const { out = collisionEvent_; }

  // --- helpers: made on the first add or load; without a container the
  // getters answer false, the world-position getters leave the output alone
  // and the removals are fatal. The containers override these.
  bool GetHelper(const std::string& name, TBaseRenderUnit*& unit) override;
  TBaseRenderUnit* AddHelper(const std::string& name, const D3DVECTOR& position) override;
  void LoadHelpers(CMTreeClass* tree) override;
  void GetWHelper(const std::string& name, D3DVECTOR& position) override;
  void RemoveHelper(const std::string& name) override;
  bool GetUHelper(const std::string& name, TBaseRenderUnit*& unit) override;
  bool GetUHelperByIndex(int32_t index, TBaseRenderUnit*& unit) override;
  TBaseRenderUnit* AddUHelper(const std::string& name, const D3DVECTOR& position, float radius) override;
  void LoadUHelpers(CMTreeClass* tree) override;
  bool HasUHelper(TBaseRenderUnit* unit) override;
  void GetWUHelper(const std::string& name, D3DVECTOR& position) override;
  void RemoveUHelper(const std::string& name) override;
  bool RemoveUHelper(TBaseRenderUnit* unit);  // discards it when it is one of the unit's universal helpers
  void ShowHelpers(float size) override;      // nothing without helpers
  TBaseRenderUnit* GetHelpersContainer() const { return helpersContainer_; }
  TBaseRenderUnit* GetUHelpersContainer() const { return uhelpersContainer_; }

  // --- builders of content from models and the mesh table; all they make
  // are model units, so their code is on the models' floor
  // (models/CM_UnitBuilders.cpp).
  // A lamp child at a local position with that sprite size; in the
  // low-effects mode ("poorfx" 1) it is marked discarded at once.
  TLampClass* AddLamp(const std::string& name, const D3DVECTOR& position, float size);
  // A static lamp child per light of the model tree, animated from the
  // animation tree when one is given.
  void CreateLampsFromCM(CMTreeClass* animationTree, CMTreeClass* modelTree);
  // A lamp child per flare record of the mesh entry, placed and coloured by
  // the tree's light of its name when a tree is given.
  void CreateLampsFromMesh(CMTreeClass* tree, const std::string& meshId);
  // A visible multirole child of `parent` per name of the mesh entry's
  // "zksubobjects" that the tree holds; a missing list is none.
  void LoadSubObjects(TBaseRenderUnit* parent, const std::string& meshId, CMTreeClass* tree);
  // A multirole unit under `parent` drawing the tree's geometry object,
  // animated from the animation tree (else the tree); not yet added to a list.
  MultiroleBRUClass* CreateMultiroleBRU(const std::string& name, TBaseRenderUnit* parent, uint8_t option,
                                        uint64_t roFlags, CMTreeClass* tree, CMTreeClass* animationTree = nullptr);
  // On an interface viewport unit: a wire-frame ship turning in the unit's
  // "scene" (made on the first call), seen by the viewport's camera.
  ShipClass* CreateShipView(const std::string& shipName, const std::string& configName, int32_t viewportIndex);
  // A talking head named `name` for an interface viewport, under this unit:
  // the model's object "base" with its parts, animated from the ".cma"
  // beside it or from the scene model (sceneFlags: MORPH_SCENE_*), playing
  // from 0; with an object "base2" a second, looping one linked to it, which
  // is returned. Any fault is fatal.
  TMorphedAnimatedObjClass* AddHead(const std::string& name, const std::string& model, int32_t viewportIndex,
                                    const std::string& scene = "", uint64_t sceneFlags = 0);
  // An item model: the object "base" turning about Z, animated from the
  // scene model "items_scene", looping from 0.
  TMorphedAnimatedObjClass* AddItemModel(const std::string& name, const std::string& model, int32_t viewportIndex);

  // --- discarding and copying
  virtual void MarkDiscarded();
  virtual bool DiscardBRU();  // false: the unit went back to its pool and is not released
  void CleanAndRemoveZeroElementsFromChildsBRUList();
  void PackChildLists();
  void CleanAndPackChildLists();                                                   // both in one walk of the tree
  virtual TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent);  // not added to the parent

  // --- render protocol
  virtual bool IsSkippedInPass(int32_t pass);
  virtual void RenderSelf() {}
  virtual void Render();  // RenderSelf, then the previous-frame matrix follows the world matrix
  virtual void RenderInList(int16_t group, int32_t pass);
  // How the root's one walk for all its frame lists treats the unit: queued
  // by the walk itself as RenderInList above would, its children only, or
  // through the unit's own RenderInList once for each list. A class that
  // overrides RenderInList says which here.
  // OwnBlend: as Own, for the blend pass's list of the unit's group alone, as
  // the unit draws in no other list.
  enum class RenderWalk { Queued, ChildrenOnly, Own, OwnBlend };
  virtual RenderWalk GetRenderWalk() const { return RenderWalk::Queued; }
  // Whether the root's walk may queue anything in the unit's subtree: a unit
  // of a pass, or one queueing itself, lies in it or did since it was listed.
  bool SubtreeMayQueue() const {
    return sTreeFlagsLost || (treeFlags_ & (BRU_OPAQUE | BRU_BLEND | kSelfQueuedTreeBit));
  }
  virtual void SetRenderStates();
  virtual void RestoreRenderStates();
  virtual void SetupLights(uint64_t mask);
  void ResetLights();
  void SetRenderDelayTree(int32_t frames);
  bool RenderDelayPassed();
  virtual void SetFromDescStruct(const FXDescrStruct* desc) {}

  // --- transforms and bounds
  virtual void SmartTransform(const D3DMATRIX* parentMatrix);
  void GetWorldMatrix(D3DMATRIX& out) override { out = world_; }
  void GetLocalMatrix(D3DMATRIX& out) override { out = local_; }
  void SetLocalMatrix(const D3DMATRIX& m) override { local_ = m, placed_ = true; }
  void SetMatrix(const D3DMATRIX& m) override { base_ = m, local_ = m, placed_ = true; }
  void GetBaseMatrix(D3DMATRIX& out) override { out = base_; }
  void GetBoundsCenter(D3DVECTOR& out) override;
  double GetRadius() override { return radius_; }
  float GetRadiusSingle() override { return radius_; }
  void SetWorldPosition(const D3DVECTOR& v) override;
  void SetPosition(const D3DVECTOR& v) override;
  void GetPosition(D3DVECTOR& out) override;
  const D3DXMATRIX& WorldMatrix() const { return world_; }
  const D3DXMATRIX& LocalMatrix() const { return local_; }
  const D3DXMATRIX& PrevFrameMatrix() const { return prevFrame_; }
  // Where the unit keeps its render states (nil inside while it never had
  // any): the render list fetches them ahead of setting and restoring them.
  IRenderStatesInterface* const& KeptRenderStates() const { return renderStates_; }
  const D3DXMATRIX& RenderMatrix() const { return render_; }
  virtual const D3DXMATRIX& GetBillboardMatrix();
  void SetBox(const D3DVECTOR& boxMin, const D3DVECTOR& boxMax) { boxMin_ = boxMin, boxMax_ = boxMax; }
  void GetBox(D3DVECTOR& boxMin, D3DVECTOR& boxMax) const { boxMin = boxMin_, boxMax = boxMax_; }
  virtual void GetBounds(D3DVECTOR* localCentre, D3DVECTOR* worldCentre, float* radius);
  std::vector<BoundingSphereStruct>* GetBoundingSpheres();  // nil when none
  void AddBoundingSphere(const D3DVECTOR& centre, float radius, float physicsRadius);
  virtual void AddBoundingSpheres(const std::vector<BoundingSphereStruct>& cmSpheres);
  virtual void GetBoundingSphere(BoundingSphereStruct*& sphere);
  virtual void TransformBoundingSphere(BoundingSphereStruct& sphere, const D3DMATRIX& matrix);
  void TransformBoundingSpheres(const D3DMATRIX& matrix);  // the main and extra spheres, now
  virtual bool IntersectsSegment(const D3DVECTOR& p0, const D3DVECTOR& p1);

  // --- camera and screen
  IEngineObject* GetCamera();  // of the unit's viewport entry; nil without one
  // Whether the frustum of the unit's camera holds the point; false without a
  // camera. Built once while the camera stands still, not for each asker.
  bool CameraFrustumContains(const D3DVECTOR& point);
  const D3DVIEWPORT9* GetViewport();
  void GetViewMatrix(D3DMATRIX& out) override;
  void GetProjectionMatrix(D3DMATRIX& out) override;
  void GetOrientationMatrix(D3DMATRIX& out) override;
  void GetInverseViewMatrix(D3DMATRIX& out) override;
  float GetDistanceToCamera() override;
  void GetCameraRelativePosition(D3DMATRIX& out);
  void ProjectToScreen(D3DXVECTOR4* clip, D3DVECTOR* screen, D3DMATRIX* projection, D3DMATRIX* view,
                       IEngineObject** camera) override;
  float CalcProjectedScale(const D3DVECTOR& a, const D3DVECTOR& b, float depth, float size) override;
  // Within the camera's field of view (x 0.5 across, x 0.375 up and down,
  // each widened by the unit's angular radius), or the camera is inside it.
  bool IsInView() override;
  // The unit as seen through the view matrix, sides as the unit's camera
  // projects them (its projection may mirror x); false at the view's origin,
  // where it has no direction (then e = 0 and h = π/2, ahead).
  bool GetViewAngles(const D3DMATRIX& view, TViewAngles& out);
  // Degrees from the camera's view direction to the unit, right and up
  // positive, each in its own plane; false when the unit is not ahead.
  bool GetViewAngles(float& horizontal, float& vertical);
  void ConvertWToSC() override;
  void GetScreenPosition(D3DVECTOR& out) override { out = screenPosition_; }
  void UpdateScreenPosition() override;
  float GetScreenScale() override { return screenScale_; }
  // The unit's position in the frame of a matrix; false when it lies in the
  // matrix's XZ plane. Outputs may be nil.
  virtual bool GetRelativeAngles(const D3DMATRIX& matrix, float* p, float* angle, float* azimuth, float* distance,
                                 float* ratio, float* s);

  int32_t GetLODCount() const { return lodCount_; }
  void SetLODCount(int32_t count) { lodCount_ = count; }

  // --- ticks
  virtual void Tick(float dt);  // the rotator's step; a unit that pauses with the interface checks in its own
  // Ticks the unit and the subtrees below where a unit's Tick may act, in
  // the order of a walk of every unit. A class whose TickTree acts ticks.
  virtual void TickTree(float dt);
  virtual void TickFrame();
  // Whether the class's Tick may act, a rotator apart (that ticks in any
  // class). A class that keeps the base's Tick answers !KeepsBaseTick(this),
  // which holds for that class alone: a subclass with a Tick of its own is
  // walked until it answers for itself.
  virtual bool ClassTicks() const { return !KeepsBaseTick(this); }
  template <typename T>
  static bool KeepsBaseTick(const T* unit) {
    static_assert(std::is_same_v<decltype(&T::Tick), void (TBaseRenderUnit::*)(float)>, "T has a Tick of its own");
    return typeid(*unit) == typeid(T);
  }

 public:
  TBaseRenderUnit();  // not yet initialised: Create or Init follows

 protected:
  ~TBaseRenderUnit() override;

  // This class's IsInView, giving the camera's distance as well, as
  // GetDistanceToCamera reads it: a unit drawing by its distance asks both.
  bool isInView(float& distance);

  // Whether a transform by parentMatrix would leave this unit's world matrix
  // and its children's as they are: passed as the last time, no unit placed
  // since, and every child a leaf that only follows it (follows says which
  // classes do). When not, the matrix is kept for the next asking.
  bool TransformHoldsStill(const D3DMATRIX* parentMatrix, TPassedMatrix& passed,
                           bool (*follows)(const TBaseRenderUnit* child));
  void MarkPlaced() { placed_ = true; }  // what the world matrix follows changed

  // ChildsBRU, nil slots until the pack. Kept in the unit, next to what the
  // walks read, where a list object of its own cost every walk a trip to
  // memory at every unit with children.
  std::vector<TBaseRenderUnit*> childs_;

 private:
  void dropChildList() {
    std::vector<TBaseRenderUnit*>().swap(childs_);
    childListMade_ = false;
  }
  void clearComponentLinks();
  void fatalDiscardStep(const std::string& step);
  TBaseRenderUnit* findBy(const std::string& text, bool byStrID);
  ICameraMatrices* cameraMatrices();
  ICameraPosition* cameraPosition();
  void cameraMatrix(void (ICameraMatrices::*get)(D3DMATRIX&), D3DMATRIX& out);
  // ProjectToScreen and GetDistanceToCamera for a camera already found: the
  // view test asks all of them of one camera.
  void projectToScreen(ICameraMatrices* camera, D3DXVECTOR4* clip, D3DVECTOR* screen, D3DMATRIX* projection,
                       D3DMATRIX* view);
  float distanceToCamera(ICameraPosition* camera);
  IHelpersContainer* helpers(bool make);
  IUHelpersContainer* uhelpers(bool make);
  // The spheres follow the unit once a frame. The extra ones, which few ask
  // for in a frame, wait with the matrix they would have followed until
  // asked, where the wait cannot change what they get.
  void followSpheres(const D3DMATRIX& matrix);
  void transformExtraSpheres(const D3DMATRIX& matrix);
  void catchUpExtraSpheres();
  void assignFlags(uint64_t flags) {
    const uint64_t changed = flags ^ flags_;
    // Undefined or defined again, the unit leaves or joins every walk its
    // other flags put it in.
    if (changed) stampTreeChange(changed & BRU_UNDEFINED ? changed | flags | flags_ : changed);
    flags_ = flags;
    if (flags & ~treeFlags_) spreadTreeFlags(flags);
    if (changed & flags & BRU_DISCARDED) markForClean();
  }
  void cleanChildLists(bool pack, bool whole);
  // The frame's clean-up walks only the lists on the way to a discarded
  // unit: a unit marked discarded, or listed with such a unit below it,
  // marks itself and the units whose lists hold it, up the way a gained
  // flag travels. Where that way is lost, the clean-up walks every list.
  void markForClean();
  uint64_t subtreeFlags() const;  // every flag of the unit and the units below it, or more; all bits for a loop
  static void stampTreeChange(uint64_t bits);
  // Every change of the name or strID goes through here: the index by name answers for them.
  void setNames(const std::string& name, const std::string& strID);
  // The unit's set of flags below, kept up as units join lists and gain flags.
  void spreadTreeFlags(uint64_t bits);
  void listIn(TBaseRenderUnit* container);
  void unlistFrom(const TBaseRenderUnit* container);
  static void collectWithFlag(TBaseRenderUnit* unit, uint64_t mask, std::vector<TBaseRenderUnit*>& list);
  // Carried in the set of flags below (never in the unit's own) by a unit
  // whose class queues itself, whatever its flags: no engine flag uses it.
  static constexpr uint64_t kSelfQueuedTreeBit = 0x8;
  // Carried likewise by a unit whose Tick may act, gained before its first
  // such tick: the tick walk passes over a subtree without it.
  static constexpr uint64_t kTickedTreeBit = 0x20;
  uint64_t walkTreeBits() const {
    const RenderWalk walk = GetRenderWalk();
    const uint64_t queued = walk == RenderWalk::Own || walk == RenderWalk::OwnBlend ? kSelfQueuedTreeBit : 0;
    return queued | (rotator_ || ClassTicks() ? kTickedTreeBit : 0);
  }

  // What the frame's walks read of every unit (transform, tick, queueing):
  // the class's table, the child list, these fields and the two matrices,
  // kept next to each other and to the object's start, where the walks went
  // to memory for the flags, the group, the matrices and the rotator on
  // cache lines of their own.
  IRotator* rotator_ = nullptr;
  uint64_t flags_ = 0;
  uint64_t flags2_ = 0;
  // Every flag of the unit and of the units below it, bits of units gone
  // since included: a walk for a mask passes over a subtree whose set lacks
  // it. listedIn_ is the handle of the unit whose child list holds this one,
  // the way a gained flag travels up; a unit in two lists, or listed under a
  // unit without a handle, ends the passing over for good.
  uint64_t treeFlags_ = 0;
  int16_t renderGroup_ = 0;
  bool childListMade_ = false;
  // The clean-up reads it of every child of a list it walks, right after
  // the child's flags: kept on their line.
  bool cleanMark_ = false;  // this unit or one below may wait for the clean-up
  bool placed_ = true;      // placed or moved to another list since its last transform
  D3DXMATRIX local_ = IdentityMatrix;
  D3DXMATRIX world_ = IdentityMatrix;

  static inline uint64_t sTreeClock = 0;
  static inline uint64_t sTreeBitStamps[64] = {};
  uint32_t listedIn_ = 0;
  bool liveCounted_ = false;  // counted once from its first set-up to its free, however often a pool sets it up
  static inline bool sTreeFlagsLost = false;

  TBaseRenderUnit* template_ = nullptr;
  int32_t attachCount_ = 0;
  // Read by every camera question (the view test, each particle's frustum
  // test), as a rule with the parent: on its line, where it took one of
  // its own.
  int32_t viewportIndex_ = 0;
  TBaseRenderUnit* parent_ = nullptr;  // PParent
  TBaseRenderUnit* rootCache_ = nullptr;
  uint16_t lightMask_ = 4;
  std::string name_;
  D3DXMATRIX base_ = IdentityMatrix;
  D3DXMATRIX render_ = IdentityMatrix;
  D3DXMATRIX prevFrame_ = IdentityMatrix;
  float radius_ = 0.0f;
  D3DXVECTOR3 localCentre_;
  D3DXVECTOR3 worldCentre_;
  uint64_t boundsFrame_ = 0xFFFFFFFFF;
  struct ExtraSphereList;
  std::shared_ptr<ExtraSphereList> extraSpheres_;  // shared with copies
  std::unique_ptr<BoundingSphereStruct> mainSphere_;
  CMTreeClass* cmTree_ = nullptr;
  TBaseRenderUnit* pendingParent_ = nullptr;
  IRenderUnitPhysics* bpu_ = nullptr;
  int32_t renderDelay_ = 0;
  IRenderStatesInterface* renderStates_ = nullptr;
  IFogOperationsInterface* fog_ = nullptr;
  IGameCollisionEvent* collisionEvent_ = nullptr;
  IPhysicOps* physicOps_ = nullptr;
  ILights* lights_ = nullptr;
  IGameInterface* gameInterface_ = nullptr;
  IKeyAnimation* keyAnimation_ = nullptr;
  IRenderOps* renderOps_ = nullptr;
  TBaseRenderUnit* sphereContainer_ = nullptr;
  IEngineObject* killer_ = nullptr;
  uint32_t tickSlot_ = 0;
  ManagedObjectClass* poolEntry_ = nullptr;
  std::string strID_;
  std::shared_ptr<std::vector<TRenderObject*>> roList_;  // shared with copies
  float sortOrder_ = 1.0f;
  D3DXVECTOR3 boxMax_{1.0f, 1.0f, 1.0f};
  D3DXVECTOR3 boxMin_{-1.0f, -1.0f, -1.0f};
  int32_t lodCount_ = 0;
  D3DXVECTOR3 screenPosition_;
  float screenScale_ = 1.0f;
  TBaseRenderUnit* helpersContainer_ = nullptr;
  TBaseRenderUnit* uhelpersContainer_ = nullptr;
};
