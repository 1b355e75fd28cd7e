// The AI's anchor lists: remembered objects centred on an anchor of the
// location and limited to a range around it. "enemies" picks the hostile
// ship least attacked near the anchor, "patrols" the next patrol anchor
// ("patrol" followed by its number) near it.
#pragma once

#include <string>

#include "core/ge_root.h"

class TGameObject;

class TGameAiAnchorList : public TGameObjectMemory {
 public:
  void Create(const std::string& name, TBaseGameObject* parent) override;

  virtual TGameObject* getSelfObj();  // the ship of the model holding the list
  virtual void setMainAnchor(TEngineObject* anchor, float range);

  TGameObjectFreeLink* MainAnchor() const { return mainAnchor_; }
  TGameObjectSubParam* MaxRange() const { return maxRange_; }

 private:
  TGameObjectFreeLink* mainAnchor_ = nullptr;
  TGameObjectSubParam* maxRange_ = nullptr;
};

class TGameAiEnemies : public TGameAiAnchorList {
 public:
  // Among the hostile ships within "maxRange" of the anchor, the one with
  // the shortest "targeted" list (the first on ties); nil without anchor.
  TGameObject* getBestEnemy();
};

class TGameAiPatrols : public TGameAiAnchorList {
 public:
  // The anchor within range with the smallest number above the current
  // one's (0 without one); nil when there is none, so a patrol starts over.
  TBaseGameObject* getNextAnchor(TBaseGameObject* current);
};

// The number after the first six characters of an anchor's name; false for
// a name too short or not followed by a whole number.
bool AnchorNumber(const std::string& name, int64_t& number);
// The attitude of a's faction toward b's, rounded halves to even; 100 for
// the same faction, 50 when either has none or no attitude is set.
int32_t AttitudeToward(TGameObject* a, TGameObject* b);

void RegisterAiAnchorClasses();
