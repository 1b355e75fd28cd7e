// Bounding-sphere tree of a unit that can be hit: a container sphere around
// the whole unit and, under it, one sphere per bounding sphere of its model,
// each holding the collision triangles near it. The spheres are render units
// so that they follow their owner through the scene tree.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "models/CM_BoundingSphere.h"
#include "render/RE_BaseRenderUnit.h"

class TRenderObject;

// Spawns the effect template of that name on a unit, its description giving
// the sphere's size, colour and opacity (FindFXTemplate and SpawnEffect of the
// effects, which install it). Unset, or a template that is not there, spawns
// nothing and returns nil.
using TBSphereEffectSpawner = std::function<TBaseRenderUnit*(TBaseRenderUnit* unit, const std::string& templateName,
                                                             float size, uint32_t colour, float opacity)>;
extern TBSphereEffectSpawner gBSphereEffectSpawner;

class BSphereClass : public TBaseRenderUnit, public IBoundingSphere2, public IBSphereBuild, public IBSphereName {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<BSphereClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Free() override;  // releases the collision mesh and the debug render object first
  // Makes the sphere's own empty collision mesh and takes the debug-view switch.
  void Setup(TBaseRenderUnit* parent) override;
  // The world radius follows the largest axis scale of the world matrix.
  void SmartTransform(const D3DMATRIX* parentMatrix) override;
  // Draws the collision mesh where it stands in the world, when the debug
  // view made a render object for it.
  void RenderSelf() override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  void RenderInList(int16_t group, int32_t pass) override;  // fatal while the debug view is off
  // Only the debug view draws the spheres: without it the root's walk passes
  // over the sphere tree, where every container was asked for each frame
  // list only to say it draws nothing.
  RenderWalk GetRenderWalk() const override { return showLowpoly_ ? RenderWalk::Own : RenderWalk::ChildrenOnly; }

  // IBoundingSphere2
  float GetWorldRadius() override { return worldRadius_; }
  void GetPosition(D3DVECTOR& out) override { TBaseRenderUnit::GetPosition(out); }
  void GetLocalCentre(D3DVECTOR& out) override;
  float GetLocalRadius() override { return localRadius_; }
  void FirstChild(int32_t& iterator) override { iterator = 0; }
  bool NextChild(int32_t& iterator, IBoundingSphere2*& child) override;
  bool GetMeshGeometry(IMeshGeometry*& out) override;
  void SetMeshGeometry(IMeshGeometry* mesh) override;
  void ClearMeshGeometry() override;
  void Discard() override { MarkDiscarded(); }

  // IBSphereBuild
  BSphereClass* AddSphere(const D3DVECTOR& centre, float radius, bool showDebug) override;
  void BuildFromTree(CMTreeClass* tree, IMeshGeometry* sourceMesh, bool showDebug) override;
  void SetCentre(const D3DVECTOR& centre) override;
  void SetRadius(float radius) override;
  void SetSphereName(const std::string& name) override { sphereName_ = name; }

  // IBSphereName
  void GetSphereName(std::string& out) override { out = sphereName_; }

  // Shows the collision mesh in white (colour word not 0) or a random red;
  // a sphere without triangles gets no render object.
  void MakeDebugRO(uint32_t colour);
  TRenderObject* GetDebugRO() const { return debugRO_; }
  bool ShowsLowpoly() const { return showLowpoly_; }

 protected:
  std::string sphereName_;
  float localRadius_ = 0;
  float worldRadius_ = 0;
  IMeshGeometry* mesh_ = nullptr;
  TRenderObject* debugRO_ = nullptr;
  bool showLowpoly_ = false;

 private:
  void releaseDebugRO();
  void spawnTestSphere(float size);  // the debug view's sphere effect on this unit
};

// The root of a unit's sphere tree, a child of the unit it encloses; its
// radius is half the diagonal of that unit's box, recomputed on every
// transform.
class BSpheresContainerClass : public BSphereClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<BSpheresContainerClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  // Named after its unit: parent name + ".BSC_" + its id.
  void Setup(TBaseRenderUnit* parent) override;
  void SmartTransform(const D3DMATRIX* parentMatrix) override;
  void OnAddToParent(TBaseRenderUnit* parent) override;  // the two subscribe to each other
  void TickTree(float dt) override {}                    // the spheres below are not ticked
  void RenderInList(int16_t group, int32_t pass) override;

 private:
  TPassedMatrix passed_;
};

// Lets every render unit make its sphere container (CreateBSpheresContainer).
void RegisterBSphereMakers();

// Counts the moves of sphere containers (transforms and new centres), so that
// what was built from their places knows when to build again.
uint64_t BSpheresContainerMoves();
