// The ships registry of a root unit: creates ship units under the root and
// finds the root's ship-like units by pointer, by name or by part of a name
// through a cached list that searches rebuild and units' ends keep clean.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "render/RE_BaseRenderUnit.h"

// Ship-like units: turrets, ships and cannons.
inline constexpr uint64_t kShipLikeFlags = BRU_TURRET | BRU_PHYSICAL | BRU_CANNON;  // 0x40006

class ShipsOpsClass : public TEngineObject, public IShipsOps {
 public:
  explicit ShipsOpsClass(TBaseRenderUnit* root);
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;  // drops the lists; the units stay

  TBaseRenderUnit* CreateShip(const std::string& meshId, const std::string& name) override;
  const std::vector<TBaseRenderUnit*>& GetCachedShips(uint64_t flags) override;
  std::vector<TBaseRenderUnit*> GetShips(uint64_t flags) override;
  const std::vector<TBaseRenderUnit*>& GetCreatedShips() override { return createdShips_; }
  bool FindShipByName(const std::string& name, TBaseRenderUnit*& unit) override;
  bool FindShipBRU(TBaseRenderUnit*& unit) override;
  bool FindShipByPartName(const std::string& text, TBaseRenderUnit*& unit) override;
  void ClearCache() override;

  bool HasCache() const;  // a list held for some mask
  // Changes whenever the created ships may have; no two registries share one.
  uint64_t CreatedShipsStamp() const { return createdStamp_; }
  // Lists made by a walk of the tree, and lists taken from a kept walk for wider flags.
  uint64_t TreeWalks() const { return treeWalks_; }
  uint64_t DerivedWalks() const { return derivedWalks_; }

 private:
  // Searches the cached list, then a rebuilt one (exact case there), for
  // the first unit that matches; only the units `named` holds when given.
  // The test is inlined: it runs for every unit of the list at each look-up.
  template <typename Matches>  // bool(TBaseRenderUnit*, bool firstPass)
  bool findInCache(const Matches& matches, TBaseRenderUnit*& unit, const std::vector<TBaseRenderUnit*>* named);
  // The one unit of `named` that answers and that a walk of the root for
  // ship-like units would list: 1 found, 0 none, -1 unknown (the walk's
  // order would decide, or a unit's place is not the root's own list).
  template <typename Answers>
  int listedAnswer(const std::vector<TBaseRenderUnit*>& named, const Answers& answers, TBaseRenderUnit*& unit) const;
  const std::vector<TBaseRenderUnit*>& rebuildCache(uint64_t flags);
  // Links the units of a walk that are not linked yet; `linked` are known linked.
  void subscribeTo(const std::vector<TBaseRenderUnit*>& units, const std::vector<TBaseRenderUnit*>& linked);
  void forget(IEngineObject* unit);

  // The last walk of the root for each mask asked, kept while the tree's
  // change stamps say a new walk would give the same list.
  struct Walk {
    uint64_t flags = 0;
    uint64_t clock = 0;
    std::vector<TBaseRenderUnit*> units;
  };
  const std::vector<TBaseRenderUnit*>& walk(uint64_t flags);

  TBaseRenderUnit* root_;
  std::vector<Walk> walks_;
  // The frame's lists, one for each mask asked: a reader gets the units of
  // its own flags whoever asked first. A deque, so that a list handed out
  // stays where it is while other masks are asked.
  struct Cache {
    uint64_t flags = 0;
    std::vector<TBaseRenderUnit*> units;
    bool dropped = false;  // a search dropped it: rebuilt when next read, in place
  };
  std::deque<Cache> caches_;
  Cache* cacheOf(uint64_t flags);
  std::vector<TBaseRenderUnit*> createdShips_;
  uint64_t createdStamp_;
  uint64_t treeWalks_ = 0;
  uint64_t derivedWalks_ = 0;
};

// The root's registry: the created-ships link of the collision detector.
void CM_InstallShipsRegistry();
