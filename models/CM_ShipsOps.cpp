#include "models/CM_ShipsOps.h"

#include <algorithm>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/TypeCast.h"
#include "models/CM_CollDetect.h"
#include "models/CM_Ship.h"
#include "render/RE_Engine.h"

namespace {

bool contains(const std::vector<TBaseRenderUnit*>& list, const TBaseRenderUnit* unit) {
  return std::find(list.begin(), list.end(), unit) != list.end();
}

uint64_t gCreatedShipsStamps = 0;  // the last stamp handed out, by any registry

// Units sharing the name a search asks for, up to which the search reads
// them through the index by name.
constexpr size_t kFewNamed = 8;

IShipsOps* engineShipsOps() {
  IGameInterface* game = nullptr;
  if (gEngine) gEngine->GetGameInterface(game);
  IShipsOps* ships = nullptr;
  if (game) game->GetShipsOps(ships);
  return ships;
}

}  // namespace

ShipsOpsClass::ShipsOpsClass(TBaseRenderUnit* root) : root_(root), createdStamp_(++gCreatedShipsStamps) {}

TBaseRenderUnit* ShipsOpsClass::CreateShip(const std::string& meshId, const std::string& name) {
  auto* ship = TBaseRenderUnit::Create<ShipClass>(root_);
  ship->LoadModel(meshId, name, nullptr);
  if (root_) root_->AddChild(ship);
  createdShips_.push_back(ship);
  createdStamp_ = ++gCreatedShipsStamps;
  if (!ship->IsSubscriber(this)) LinkSubscriber(ship);
  return ship;
}

void ShipsOpsClass::subscribeTo(const std::vector<TBaseRenderUnit*>& units,
                                const std::vector<TBaseRenderUnit*>& linked) {
  // The units of the last walk are linked still: a unit lets go of the
  // registry only as it ends, telling it, and the registry forgets it then. A
  // new walk mostly repeats the last in order, so only the units off that
  // order search their subscriber lists.
  size_t next = 0;
  for (TBaseRenderUnit* unit : units) {
    if (next < linked.size() && linked[next] == unit) {
      ++next;
      continue;
    }
    if (next + 1 < linked.size() && linked[next + 1] == unit) {  // the last walk's unit at next left the tree
      next += 2;
      continue;
    }
    if (!unit->IsSubscriber(this)) LinkSubscriber(unit);
  }
}

ShipsOpsClass::Cache* ShipsOpsClass::cacheOf(uint64_t flags) {
  auto held =
      std::find_if(caches_.begin(), caches_.end(), [flags](const Cache& cache) { return cache.flags == flags; });
  return held == caches_.end() ? nullptr : &*held;
}

const std::vector<TBaseRenderUnit*>& ShipsOpsClass::rebuildCache(uint64_t flags) {
  Cache* cache = cacheOf(flags);
  if (!cache) cache = &caches_.emplace_back(Cache{flags, {}});
  cache->units = walk(flags);
  cache->dropped = false;
  return cache->units;
}

const std::vector<TBaseRenderUnit*>& ShipsOpsClass::GetCachedShips(uint64_t flags) {
  if (Cache* cache = cacheOf(flags); cache && !cache->dropped) return cache->units;
  return rebuildCache(flags);
}

bool ShipsOpsClass::HasCache() const {
  return std::any_of(caches_.begin(), caches_.end(), [](const Cache& cache) { return !cache.dropped; });
}

const std::vector<TBaseRenderUnit*>& ShipsOpsClass::walk(uint64_t flags) {
  auto found = std::find_if(walks_.begin(), walks_.end(), [flags](const Walk& held) { return held.flags == flags; });
  if (found == walks_.end()) {
    found = walks_.insert(walks_.end(), Walk{flags, 0, {}});
  } else if (TBaseRenderUnit::TreeUnchangedSince(flags, found->clock)) {
    return found->units;
  }
  found->clock = TBaseRenderUnit::TreeClock();
  std::vector<TBaseRenderUnit*> last = std::move(found->units);
  // A walk still kept for wider flags has passed every subtree this one
  // would enter, in the same order: its units carrying these flags are this
  // walk's. Its units are linked already.
  auto wider = std::find_if(walks_.begin(), walks_.end(), [flags](const Walk& held) {
    return held.flags != flags && (held.flags & flags) == flags &&
           TBaseRenderUnit::TreeUnchangedSince(held.flags, held.clock);
  });
  if (wider != walks_.end()) {
    found->units = std::move(last);
    found->units.clear();
    for (TBaseRenderUnit* unit : wider->units)
      if (unit->_Is(flags)) found->units.push_back(unit);
    ++derivedWalks_;
    return found->units;
  }
  found->units = root_ ? root_->GetBRUListWithFlag(flags) : std::vector<TBaseRenderUnit*>();
  ++treeWalks_;
  subscribeTo(found->units, last);
  return found->units;
}

std::vector<TBaseRenderUnit*> ShipsOpsClass::GetShips(uint64_t flags) {
  return walk(flags);
}

void ShipsOpsClass::ClearCache() {
  caches_.clear();
}

template <typename Answers>
int ShipsOpsClass::listedAnswer(const std::vector<TBaseRenderUnit*>& named, const Answers& answers,
                                TBaseRenderUnit*& unit) const {
  unit = nullptr;
  if (!root_) return -1;
  const std::vector<TBaseRenderUnit*>* rootChildren = root_->ChildsBRU();
  for (TBaseRenderUnit* candidate : named) {
    if (!answers(candidate) || !candidate->_Is(kShipLikeFlags)) continue;
    // A ship-like child listed by the root is in the walk, which enters
    // every subtree holding such a unit; a unit further down, or one whose
    // place is not the root's list, is left to the walk itself.
    if (candidate->Parent() != root_ || !rootChildren || !contains(*rootChildren, candidate)) return -1;
    if (unit) return -1;  // the walk's order decides between two
    unit = candidate;
  }
  return unit ? 1 : 0;
}

template <typename Matches>
bool ShipsOpsClass::findInCache(const Matches& matches, TBaseRenderUnit*& unit,
                                const std::vector<TBaseRenderUnit*>* named) {
  for (bool firstPass : {true, false}) {
    // The names first: they mostly differ, and the flags would be one more
    // line of memory to read for every unit.
    auto answers = [&](TBaseRenderUnit* candidate) {
      return matches(candidate, firstPass) && !candidate->_Is(BRU_UNDEFINED);
    };
    Cache* held = cacheOf(kShipLikeFlags);
    if (held && held->dropped) held = nullptr;
    // Where no list is held, or the search would rebuild it, the list a walk
    // would give now is read from the places of the few units of the name:
    // a fight's tree changes every frame, and a walk of it for each search
    // was most of a search's cost. The search drops the list it would have
    // rebuilt; the next reader takes a fresh one.
    if (named && (!firstPass || !held)) {
      TBaseRenderUnit* listedOne = nullptr;
      const int listed = listedAnswer(*named, answers, listedOne);
      if (listed >= 0) {
        if (!firstPass && held) held->dropped = true;
        if (listed == 0) continue;
        unit = listedOne;
        return true;
      }
    }
    const std::vector<TBaseRenderUnit*>& listed =
        firstPass ? GetCachedShips(kShipLikeFlags) : rebuildCache(kShipLikeFlags);
    if (named) {
      // Only a unit of the name can answer; the list says which comes first,
      // by its pointers alone.
      TBaseRenderUnit* answering[kFewNamed];
      size_t count = 0;
      for (TBaseRenderUnit* candidate : *named)
        if (answers(candidate)) answering[count++] = candidate;
      if (count == 0) continue;
      for (TBaseRenderUnit* candidate : listed)
        if (std::find(answering, answering + count, candidate) != answering + count) {
          unit = candidate;
          return true;
        }
      continue;
    }
    for (TBaseRenderUnit* candidate : listed)
      if (answers(candidate)) {
        unit = candidate;
        return true;
      }
  }
  unit = nullptr;
  return false;
}

bool ShipsOpsClass::FindShipByName(const std::string& name, TBaseRenderUnit*& unit) {
  // The cached list answers a strID in any case; a rebuilt one the exact
  // strID or the exact name, so that a ship without a strID is found too.
  // Many units of one name are passed over in the list, as their names are
  // then most of what the list holds.
  const std::vector<TBaseRenderUnit*>* named = TBaseRenderUnit::UnitsNamed(name);
  if (named && named->size() > kFewNamed) named = nullptr;
  return findInCache(
      [&name](TBaseRenderUnit* candidate, bool firstPass) {
        if (firstPass) return SameTextIgnoreCase(candidate->GetStrID(), name);
        return candidate->GetStrID() == name || candidate->Name() == name;
      },
      unit, named);
}

bool ShipsOpsClass::FindShipByPartName(const std::string& text, TBaseRenderUnit*& unit) {
  return findInCache(
      // An empty strID would lie in every text.
      [&text](TBaseRenderUnit* candidate, bool) {
        const std::string& id = candidate->GetStrID();
        return !id.empty() && text.find(id) != std::string::npos;
      },
      unit, nullptr);
}

bool ShipsOpsClass::FindShipBRU(TBaseRenderUnit*& unit) {
  const std::vector<TBaseRenderUnit*>& cached = GetCachedShips(kShipLikeFlags);
  if (!unit) {
    ReportError("ShipsOpsClass.FindShipBRU: _shipBRU=nil", "mhl");
    return false;
  }
  // Membership first: a unit known to neither list may be gone, and only a
  // listed one is read.
  if (contains(cached, unit) && !unit->_Is(BRU_UNDEFINED | BRU_DISCARDED)) return true;
  if (contains(rebuildCache(kShipLikeFlags), unit)) {
    if (unit->_Is(BRU_UNDEFINED)) {
      ReportError("ShipsOpsClass.FindShipBRU: _shipBRU._Is(BRU_UNDEFINED)", "mhl");
      unit = nullptr;
      return false;
    }
    if (!unit->_Is(BRU_DISCARDED)) return true;
  }
  unit = nullptr;
  return false;
}

void ShipsOpsClass::forget(IEngineObject* unit) {
  TEngineObject* self = unit->GetSelf();
  auto same = [self](TBaseRenderUnit* held) { return held == self; };
  if (std::erase_if(createdShips_, same)) createdStamp_ = ++gCreatedShipsStamps;
  for (Cache& cache : caches_) std::erase_if(cache.units, same);
  for (Walk& held : walks_) std::erase_if(held.units, same);
}

void ShipsOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender) forget(sender);
  TEngineObject::Message(sender, msg, param);
}

void ShipsOpsClass::Free() {
  ClearCache();
  walks_.clear();
  createdShips_.clear();
  createdStamp_ = ++gCreatedShipsStamps;
  TEngineObject::Free();
}

void CM_InstallShipsRegistry() {
  // Lent in place: the collision tests read it hundreds of times a frame.
  gCollisionLinks.createdShips = CreatedShipsLink::Lent([]() -> CreatedShipsLink::List {
    auto* registry = CastByType<ShipsOpsClass>(engineShipsOps());
    if (!registry) return {};
    return {&registry->GetCreatedShips(), registry->CreatedShipsStamp()};
  });
}
