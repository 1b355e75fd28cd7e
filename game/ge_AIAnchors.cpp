/*
 * Holds an anchor and a range and answers two searches around them: which hostile ship to attack
 * and which patrol anchor comes next. Distances are measured from the anchor's unit, not from the
 * ship that owns the list. setMainAnchor has to be called before a search, and again when the
 * anchor or range changes. The candidates come from the global object lists, not from the entries
 * remembered in the list itself.
 */
#include "game/ge_AIAnchors.h"

#include <cstdlib>

#include "core/Logs.h"
#include "game/ge_GameObject.h"
#include "game/ge_SceneObject.h"

namespace {

// Anchors carry "SOClass" 13.
constexpr int32_t kSOClassAnchor = 13;
// Numbers from here on are never chosen.
constexpr int64_t kNoAnchorNumber = 999999999;

// Null and objects outside the scene give -1, which matches neither class the searches look for.
int32_t soClassOf(TBaseGameObject* object) {
  auto* scene = dynamic_cast<TBaseGameSceneObject*>(object);
  return scene ? scene->SOClass()->Value() : -1;
}

int32_t targetedCount(TGameObject* ship) {
  TBaseGameObject* targeted = ship->FindChild("targeted");
  return targeted ? targeted->GetChildCount() : 0;
}

}  // namespace

bool AnchorNumber(const std::string& name, int64_t& number) {
  constexpr size_t kPrefix = 6;
  // At most 18 digits are accepted, which fits an int64_t, so strtoll cannot overflow. "patrol12"
  // gives 12, while "patrol" and "patrol1a" give false and leave number untouched. The six leading
  // characters themselves are not compared.
  if (name.size() <= kPrefix || name.size() > kPrefix + 18) return false;
  for (size_t i = kPrefix; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  number = std::strtoll(name.c_str() + kPrefix, nullptr, 10);
  return true;
}

// A faction holds no attitude toward itself: its own ships are friends, not
// the neutrals that the missing entry would make them.
int32_t AttitudeToward(TGameObject* a, TGameObject* b) {
  TFraction* own = a ? a->Fraction() : nullptr;
  if (own && b && own == b->Fraction()) return 100;
  return PlayerAttitudeToward(a, b);
}

// --- TGameAiAnchorList ---

void TGameAiAnchorList::Create(const std::string& name, TBaseGameObject* parent) {
  TGameObjectMemory::Create(name, parent);
  mainAnchor_ = CreateChild<TGameObjectFreeLink>("mainAnchor", this);
  maxRange_ = CreateChild<TGameObjectSubParam>("maxRange", this);
}

TGameObject* TGameAiAnchorList::getSelfObj() {
  // The parent is the AI model and its parent the ship, so the list must hang directly under the
  // model.
  TBaseGameObject* model = Parent();
  return model ? dynamic_cast<TGameObject*>(model->Parent()) : nullptr;
}

void TGameAiAnchorList::setMainAnchor(TEngineObject* anchor, float range) {
  maxRange_->setValue(range);
  mainAnchor_->setValue(anchor);
}

// --- TGameAiEnemies ---

TGameObject* TGameAiEnemies::getBestEnemy() {
  TBaseRenderUnit* anchor = GetBRUOf(MainAnchor()->Target());
  if (!MainAnchor()->Target() || !gGameTargetedObjects) return nullptr;
  TGameObject* self = getSelfObj();
  TGameObject* best = nullptr;
  int32_t fewest = 99999;
  gGameTargetedObjects->ForEachObject([&](TBaseGameObject* object) {
    auto* ship = dynamic_cast<TGameObject*>(object);
    if (!ship || ship == self || soClassOf(ship) != SOCLASS_SHIP || !ship->GetBRU()) return true;
    // An anchor without its unit measures nothing: no ship is near it.
    if (!anchor || GetBRUDistance(anchor, ship->GetBRU()) > MaxRange()->Value()) return true;
    // 50 is neutral, so just an attitude below it makes an enemy.
    if (AttitudeToward(self, ship) >= 50) return true;
    int32_t count = targetedCount(ship);
    // With attacker counts of 2, 0 and 0 the second ship is taken: the strict comparison keeps the
    // first of equals.
    if (count < fewest) {
      fewest = count;
      best = ship;
    }
    return true;
  });
  return best;
}

// --- TGameAiPatrols ---

TBaseGameObject* TGameAiPatrols::getNextAnchor(TBaseGameObject* current) {
  TBaseRenderUnit* anchor = GetBRUOf(MainAnchor()->Target());
  if (!anchor || !gGameObjects) return nullptr;
  // Without a current anchor the search starts above 0, so an anchor numbered 0 is not chosen.
  // With 1, 3 and 7 in range, no current one gives 1, a current 3 gives 7, and a current 7 gives
  // nil.
  int64_t currentNumber = 0;
  if (current && !AnchorNumber(current->Name(), currentNumber)) {
    ReportError("TGameAiPatrols.getNextAnchor error: " + current->GetDebugPath(), "mhl");
    return nullptr;
  }
  TGameObject* self = getSelfObj();
  TBaseGameObject* best = nullptr;
  int64_t bestNumber = kNoAnchorNumber;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  gGameObjects->IterStart(cursor);
  while (gGameObjects->IterNext(cursor, child)) {
    if (child == self || soClassOf(child) != kSOClassAnchor) continue;
    TBaseRenderUnit* unit = GetBRUOf(child);
    if (!unit || GetBRUDistance(anchor, unit) > MaxRange()->Value()) continue;
    int64_t number = 0;
    // One anchor in range with an unreadable number ends the whole search, even if a candidate was
    // found before it.
    if (!AnchorNumber(child->Name(), number)) {
      ReportError("TGameAiPatrols.getNextAnchor error: " + child->GetDebugPath(), "mhl");
      return nullptr;
    }
    if (number > currentNumber && number < bestNumber) {
      bestNumber = number;
      best = child;
    }
  }
  return best;
}

void RegisterAiAnchorClasses() {
  RegisterGameObjectClass<TGameAiAnchorList>("TGameAiAnchorList");
  RegisterGameObjectClass<TGameAiEnemies>("TGameAiEnemies");
  RegisterGameObjectClass<TGameAiPatrols>("TGameAiPatrols");
}
