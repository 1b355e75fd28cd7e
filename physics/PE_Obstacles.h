// Path-finding obstacles: the static obstacles (big ships, fields) a unit
// gathers around itself whenever it has travelled far enough, and the
// dynamic ones (other computer-steered ships) the autopilots register.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/EngineObject.h"
#include "physics/PE_PhysicTypes.h"

class TBaseRenderUnit;

class TPFObjectsManager : public TEngineObject {
 public:
  using NeighbourSource = std::function<void(std::vector<TBaseRenderUnit*>& out)>;

  // Init: the refresh distance is refreshFactor × MaxVelocity.
  TPFObjectsManager(IOwnerPhObj* owner, TShipPhysicParams* params, float refreshFactor);
  void Free() override;  // unsubscribes from every obstacle
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  // Refreshes the static list once the unit is farther than the refresh
  // distance from the last refresh point.
  void UpdatePosition(const D3DVECTOR& p);
  void RefreshStatic();
  void AddDynamicObj(TBaseRenderUnit* unit);  // once; it must have a main sphere

  int32_t StaticCount() const { return static_cast<int32_t>(c_StaticList.size()); }
  int32_t DynamicCount() const { return static_cast<int32_t>(c_DynamicList.size()); }
  bool GetStatic(int32_t i, TBaseRenderUnit*& out) const;
  bool GetDynamic(int32_t i, TBaseRenderUnit*& out) const;
  bool GetStaticSphere(int32_t i, TPhSphere& out) const;
  bool GetDynamicSphere(int32_t i, TPhSphere& out) const;
  struct NearObstacle {
    int32_t position;         // in the dynamic list
    TBaseRenderUnit* unit;    // the one there
    const TPhSphere* sphere;  // its main sphere this step as the broad phase holds it; nil: ask the unit
  };
  // The obstacles in the dynamic list, in list order, whose main sphere may
  // overlap the sphere (centre, radius): all of them when the broad phase is
  // off, else those near it (every one that overlaps).
  void DynamicNear(const D3DVECTOR& centre, float radius, std::vector<NearObstacle>& out) const;

  // The other physical units of the scene; by default the owner's render
  // unit's list (the render root's ships registry less the owner).
  void SetNeighbourSource(NeighbourSource source) { c_Neighbours = std::move(source); }

 private:
  ~TPFObjectsManager() override = default;
  void dropSubscriptions(std::vector<TBaseRenderUnit*>& list);
  void indexDynamic();

  std::vector<TBaseRenderUnit*> c_StaticList;
  std::vector<TBaseRenderUnit*> c_DynamicList;
  // (unit, its position in c_DynamicList), open-addressed by unit, at most
  // half full, an empty slot holding nil: the avoidance pass looks up
  // every unit the broad phase finds near it each step, and the table is cold
  // by then, so one line read per look-up beats a search of a sorted list,
  // which waited for a line at each of its first few halvings.
  std::vector<std::pair<TBaseRenderUnit*, int32_t>> c_DynamicIndex;
  size_t dynamicSlot(const TBaseRenderUnit* unit) const;  // where it lies or would be put
  int32_t findDynamic(TBaseRenderUnit* unit) const;       // its position in c_DynamicList; −1 when absent
  TShipPhysicParams* c_Params = nullptr;
  IOwnerPhObj* c_Owner = nullptr;
  float c_RefreshFactor = 2.0f;
  D3DXVECTOR3 c_LastRefreshPos{0.0f, 0.0f, 0.0f};
  float c_RefreshDistSq = 0.0f, c_RefreshDist = 0.0f;
  D3DXVECTOR3 c_CurrentPos{0.0f, 0.0f, 0.0f};
  NeighbourSource c_Neighbours;
};

// The other physical units of the owner's scene (its render unit's list).
void PhNeighbourUnits(IOwnerPhObj* owner, std::vector<TBaseRenderUnit*>& out);
// The main sphere of a unit's physics component; false without one.
bool PhMainSphere(TBaseRenderUnit* unit, TPhSphere& out);
