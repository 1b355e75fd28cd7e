#include "core/ge_linker.h"

#include <cmath>

#include "core/Logs.h"
#include "core/Prefetch.h"
#include "core/TypeCast.h"
#include "core/ge_param.h"

tTickedObjects* gCreatedObjects = nullptr;
TGameLinkersManager* gLinkedObjects = nullptr;
tTickedObjects* gCreatedObjects2 = nullptr;
tTickedObjects* gTickedObjects = nullptr;
TPackedObjects* gPackedObjects = nullptr;
tDeletedObjects* gDeletedObjects = nullptr;

void TTickedOrder::Add(int32_t position) {
  for (int32_t i = 0; i <= last_; ++i)
    if (entries_[i] == position) return;
  if (last_ + 1 >= kCapacity - 1) {
    ReportError("Spellcaster level is too low!", "mhl");
    return;
  }
  entries_[++last_] = position;
}

void TTickedOrder::Pack() {
  int32_t next = 0;
  for (int32_t i = 0; i <= last_; ++i)
    if (entries_[i] != -1) entries_[next++] = entries_[i];
  last_ = next - 1;
}

int32_t tTickedObjects::Add(TBaseGameObject* node) {
  int32_t position = TBaseGameObjectList::Add(node);
  order_.Add(position);
  if (fetches_.size() <= static_cast<size_t>(position)) fetches_.resize(position + 1);
  auto* event = CastByType<TGameEvent>(node);
  fetches_[position] = event ? Fetch{node, event->FetchAheadFunc(), event->FetchOwner()} : Fetch{};
  return position;
}

void tTickedObjects::fetchAhead(int32_t position, int stage) const {
  if (static_cast<size_t>(position) >= fetches_.size()) return;
  const Fetch& held = fetches_[position];
  if (held.fetch && !held.resting && ChildAt(position) == held.node) held.fetch(held.owner, stage);
}

bool tTickedObjects::RestAt(int32_t position, const TGameEvent* event) {
  const TBaseGameObject* node = event;
  if (static_cast<size_t>(position) >= fetches_.size() || fetches_[position].node != node || ChildAt(position) != node)
    return false;
  fetches_[position].resting = true;
  return true;
}

void tTickedObjects::WakeAt(int32_t position, const TGameEvent* event) {
  const TBaseGameObject* node = event;
  if (static_cast<size_t>(position) < fetches_.size() && fetches_[position].node == node)
    fetches_[position].resting = false;
}

namespace {

// Thousands of events lie apart in memory and are each fired once a frame, most
// of them briefly (a statistic at rest): one fetched a few firings ahead arrives
// in time. The lines are those of the firing: the type and the deleted mark in
// the first 64 bytes, the event's own fields after its list's.
constexpr int32_t kPrefetchAhead = 2;
// An event that says what its procedure reads has that fetched in stages from
// the list's own record, a few firings apart, each stage reading only lines
// the one before fetched.
constexpr int32_t kFetchStages = 3;
constexpr int32_t kStageApart = 2;  // firings between two stages of one event

void prefetchEvent(const TBaseGameObject* node) {
  if (!node) return;
  const char* start = reinterpret_cast<const char*>(node);
  FetchLines(start, 64);
  FetchLines(start + sizeof(TBaseGameObjectList), sizeof(TGameEvent) - sizeof(TBaseGameObjectList));
}

}  // namespace

void tTickedObjects::Tick(float dt) {
  dt_ = dt;
  order_.Pack();
  // A statistic rests at no speed as its step adds speed times dt: zero only for a finite dt.
  const bool passResting = passResting_ && std::isfinite(dt);
  int32_t i = 0;
  while (i <= order_.Last()) {
    if (i + kPrefetchAhead <= order_.Last()) {
      const int32_t ahead = order_.Entry(i + kPrefetchAhead);
      if (!(passResting && restingAt(ahead))) prefetchEvent(ChildAt(ahead));
    }
    for (int32_t stage = 0; stage < kFetchStages; ++stage) {
      const int32_t ahead = i + (kFetchStages - stage) * kStageApart;
      if (ahead > order_.Last()) continue;
      fetchAhead(order_.Entry(ahead), stage);
    }
    const int32_t position = order_.Entry(i);
    if (passResting && restingAt(position)) {
      ++i;
      continue;
    }
    auto* event = CastByType<TGameEvent>(ChildAt(position));
    if (event) {
      event->SetEventData(this);
      event->Event();
      ++i;
    } else {
      // Switched off or deleted: the position leaves the order.
      order_.Drop(i);
      order_.Pack();
    }
  }
}

void tDeletedObjects::Tick(float dt) {
  dt_ = dt;
  size_t count = Children().size();
  for (size_t i = 0; i < count; ++i) {
    TBaseGameObject* node = ChildAt(static_cast<int32_t>(i));
    if (!node) continue;
    ClearChildSlot(static_cast<int32_t>(i));
    node->Free();
  }
  // Nodes deleted by the freeing stay for the next tick.
  PackChildList();
}

void TPackedObjects::Tick(float) {
  int32_t cursor = 0;
  TBaseGameObject* member = nullptr;
  IterStart(cursor);
  while (IterNext(cursor, member)) member->PackChildList();
  // Former members keep this list as their parent; SetParent ignores their
  // stale slot when they move.
  ChildSlots().clear();
}

void TGameLinkersManager::Tick(float) {
  for (size_t i = 0; i < Children().size(); ++i)
    if (auto* event = CastByType<TGameEvent>(ChildAt(static_cast<int32_t>(i)))) event->Event();
}

void TonLink::setKind() {
  TonTick::setKind();
  eventManager_ = gLinkedObjects;
}

void TonLink::Event() {
  fire();
  Deactivate();
}

void TGameLinker::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void TGameLinker::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void TGameLinker::makeChildren() {
  onLink_ = CreateChild<TonLink>("onLink", this);
  onLink_->SetEventFunc([this](TEngineObject*, TEngineObject*) { onLinkFunc(); });
}

void TGameLinker::Defer(TBaseGameObject* table, TGameObjectLinkParam* link, const std::string& targetName) {
  linktable_ = table;
  link_ = link;
  targetName_ = targetName;
  onLink_->Activate();
}

void TGameLinker::onLinkFunc() {
  if (!link_) {
    ReportError("TGameLinker.onLinkFunc error: " + GetDebugPath() + " link=nil", "mhl");
    return;
  }
  if (!linktable_) {
    ReportError("TGameLinker.onLinkFunc error: " + GetDebugPath() + " linktable=nil", "mhl");
    return;
  }
  if (!targetName_.empty())
    link_->setValue(linktable_->GetObj(targetName_));
  else
    link_->setValue(nullptr);
  onLink_->Deactivate();
}

bool IsPerFrameList(const TBaseGameObject* node) {
  return node && (node == gCreatedObjects || node == gLinkedObjects || node == gCreatedObjects2 ||
                  node == gTickedObjects || node == gDeletedObjects);
}

void RegisterLinkerClasses() {
  RegisterGameObjectClass<tTickedObjects>("tTickedObjects", false);
  RegisterGameObjectClass<tDeletedObjects>("tDeletedObjects", false);
  RegisterGameObjectClass<TPackedObjects>("TPackedObjects", false);
  RegisterGameObjectClass<TGameLinkersManager>("TGameLinkersManager", false);
  RegisterGameObjectClass<TGameLinker>("TGameLinker", false);
  RegisterGameObjectClass<TonLink>("TonLink", false);
}
