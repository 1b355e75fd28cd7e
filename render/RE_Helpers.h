// Helpers: named attachment points of a render unit ("cam_from", turret
// slots, nozzles...), kept as child units of one container per unit. The
// model units make the containers; a render unit answers both interfaces by
// forwarding to its containers, which it makes on the first add or load.
#pragma once

#include <cstdint>
#include <string>

#include "core/EngineObject.h"
#include "platform/PL_D3DTypes.h"

class TBaseRenderUnit;
class CMTreeClass;

// Lookups compare names ignoring case, first match in creation order; a
// missing helper answers false, and is fatal where a position is asked or a
// removal made.
class IHelpersContainer : public virtual IEngineObject {
 public:
  virtual bool GetHelper(const std::string& name, TBaseRenderUnit*& unit) = 0;
  // A new helper at a position local to the container; its world matrix is valid at once.
  virtual TBaseRenderUnit* AddHelper(const std::string& name, const D3DVECTOR& position) = 0;
  virtual void LoadFromCMTree(CMTreeClass* tree) = 0;  // every helper record, in file order
  virtual void GetWHelper(const std::string& name, D3DVECTOR& position) = 0;
  virtual void RemoveHelper(const std::string& name) = 0;  // marks it discarded; lookups miss it at once
  virtual void ShowHelpers(float size) = 0;                // debug: a lamp of that sprite size on every helper
};

// Universal helpers: every helper, bounding sphere, geometry object and
// shape point of a model, by name.
class IUHelpersContainer : public virtual IEngineObject {
 public:
  virtual bool GetUHelper(const std::string& name, TBaseRenderUnit*& unit) = 0;
  virtual bool GetUHelperByIndex(int32_t index, TBaseRenderUnit*& unit) = 0;  // from 0
  virtual TBaseRenderUnit* AddUHelper(const std::string& name, const D3DVECTOR& position, float radius) = 0;
  virtual void LoadFromCMTree(CMTreeClass* tree) = 0;  // the tree's universal-helper list, in order
  virtual bool HasUHelper(TBaseRenderUnit* unit) = 0;  // one of the container's helpers
  virtual void GetWUHelper(const std::string& name, D3DVECTOR& position) = 0;
  virtual void RemoveUHelper(const std::string& name) = 0;
};

// The render unit answers both interfaces, whose loaders share a name: each
// is resolved here to a loader of its own name.
class IUnitHelpers : public IHelpersContainer {
 public:
  void LoadFromCMTree(CMTreeClass* tree) override { LoadHelpers(tree); }
  virtual void LoadHelpers(CMTreeClass* tree) = 0;
};

class IUnitUHelpers : public IUHelpersContainer {
 public:
  void LoadFromCMTree(CMTreeClass* tree) override { LoadUHelpers(tree); }
  virtual void LoadUHelpers(CMTreeClass* tree) = 0;
};
