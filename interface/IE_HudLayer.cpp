/*
 * Creates HUD markers for game objects and turns the player's targeting commands into a selected
 * object. The Add methods each describe their marker in a constant TKind and share addMarker,
 * which creates the node in the right layer and ties it and its readouts to the object. Most
 * targeting commands first refill a list with CollectMarkers, pick one marker from it and hand its
 * object to SetTarget. The layers are kept as handles, and Init has to run before markers can be
 * added or found through them. The two cycle positions persist between calls, while the lists are
 * collected anew for each pick.
 */
#include "interface/IE_HudLayer.h"

#include <cmath>
#include <limits>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "interface/IE_Cursor.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_Tools.h"

// One kind of marker: its class, template, layer and readouts.
struct TAHLayer::TKind {
  const char* className;
  const char* pattern;
  // A pointer to member, so the constant kind can name a layer while the handle is read from the
  // TAHLayer at hand.
  uint32_t TAHLayer::*layer;
  bool shipWaypoint;  // NAME + "_cp"
  bool clickSelects;  // the frame's middle click selects the object
  bool ship;          // "ActiveFrame" shows the ship's "name"
  // Unused places are null, and bindReadout passes over them.
  const char* activeFrameReadouts[5];
  const char* activePointerReadout;
  const char* helperFrameReadout;
};

namespace {

void fault(const std::string& text, int32_t level) {
  // Without the tools object the message goes to ReportError, where level 2 selects "mh" and other
  // levels "m".
  if (gTiTools)
    gTiTools->Fault(text, level);
  else
    ReportError(text, level == 2 ? "mh" : "m");
}

// Null when there is no marker, when it tracks nothing, or when the tracked object is of another
// class.
TBaseGameObject* objectOf(const TAHSelector* marker) {
  return marker ? dynamic_cast<TBaseGameObject*>(marker->TrackedObject()) : nullptr;
}

// The readout's node under `under`: an object node, else reported as missing.
void bindReadout(TSimpleNode* under, const char* name, const std::string& handle, const std::string& markerName) {
  // A marker without this frame or pointer, or a kind without this readout, is normal and not
  // reported.
  if (!under || !name) return;
  uint8_t found = 0;
  auto* readout = dynamic_cast<TObjectNode*>(under->ChildByName(found, name, false));
  if (!readout) {
    fault("TAHLayer.AddMarker fault: control not found - \"" + std::string(name) + "\" in " + markerName, 1);
    return;
  }
  readout->SetProperty("OBJPOINTER", handle);
}

// Straight-line distance on the screen, not in space: a marker 30 across and 40 down from the
// centre gives 50. The fraction is cut off, so markers less than one unit apart may tie.
int32_t centreDistance(const TAHSelector* marker) {
  const double dx = TAHSelector::kCentreX - marker->GetLeft();
  const double dy = TAHSelector::kCentreY - marker->GetTop();
  return SaturatedTrunc(std::sqrt(dx * dx + dy * dy));
}

TBaseGameObject* smallest(const std::vector<TAHSelector*>& list, int32_t (*measure)(const TAHSelector*)) {
  TBaseGameObject* best = nullptr;
  int32_t bestValue = std::numeric_limits<int32_t>::max();
  bool any = false;
  for (TAHSelector* marker : list) {
    const int32_t value = measure(marker);
    // The any flag lets the first marker win even if its value is the largest int32_t. The strict
    // comparison keeps the earlier marker on a tie, which in a list from CollectMarkers is the one
    // nearer in space.
    if (!any || value < bestValue) {
      any = true;
      bestValue = value;
      best = objectOf(marker);
    }
  }
  return best;
}

}  // namespace

TMegaButton* TAHLayer::WaypointLayer() const {
  return HandleTo<TMegaButton>(waypointLayer_);
}
TMegaButton* TAHLayer::FriendLayer() const {
  return HandleTo<TMegaButton>(friendLayer_);
}
TMegaButton* TAHLayer::EnemyLayer() const {
  return HandleTo<TMegaButton>(enemyLayer_);
}

void TAHLayer::Init() {
  const std::pair<uint32_t TAHLayer::*, const char*> layers[] = {
      {&TAHLayer::waypointLayer_, "WaypointAHLayer"},
      {&TAHLayer::friendLayer_, "FriendAHLayer"},
      {&TAHLayer::enemyLayer_, "EnemyAHLayer"},
  };
  for (const auto& [field, name] : layers) {
    uint8_t found = 0;
    TSimpleNode* node = gDeskTop ? gDeskTop->GetChild(found, name, true) : nullptr;
    auto* layer = dynamic_cast<TMegaButton*>(node);
    // A node of another class was found and is no layer: said as well.
    if (node && !layer) fault("TAHLayer.Init fault: " + std::string(name) + " is no TMegaButton", 1);
    // Written on failure too, so a second Init can't leave a handle from an earlier binding.
    this->*field = layer ? layer->Handle() : 0;
  }
  // The lists hold plain pointers to markers, so nothing from before the rebinding is kept.
  enemies_.clear();
  friends_.clear();
  all_.clear();
  enemyIndex_ = 0;
  friendIndex_ = 0;
}

// Builds one marker in steps: resolve the object, create the node from the template, name and bind
// it, then fill in what the kind asks for. The object and the layer are checked before creation,
// so a failure there leaves no node behind.
TAHSelector* TAHLayer::addMarker(const TKind& kind, const std::string& handle) {
  TBaseGameObject* object = GameObjectFromHandleText(handle, std::string("TAHLayer.Add ") + kind.pattern + ":");
  if (!object) return nullptr;
  TMegaButton* layer = HandleTo<TMegaButton>(this->*kind.layer);
  if (!layer) return nullptr;  // reported when the layer was bound
  auto* marker = dynamic_cast<TAHSelector*>(layer->CreateChild(kind.className, kind.pattern, false));
  if (!marker) return nullptr;
  // The suffix keeps a ship's waypoint apart from the ship's own marker: for a ship "alpha" the
  // markers are "alpha_cp" and "alpha". Select looks markers up by this name.
  const std::string name = object->Name() + (kind.shipWaypoint ? "_cp" : "");
  marker->SetProperty("OBJPOINTER", handle);
  marker->SetName(name);
  marker->BindNodes();
  if (kind.clickSelects)
    if (TMegaButton* frame = marker->HelperFrame()) {
      // Appended to the hook the frame already has, so the template's own click action is kept.
      // The names go through LuaQuote because they become string literals in a Lua command.
      const std::string hook = frame->GetHook(TScriptNode::ONMMOUSEDOWN) + " setVar(" + LuaQuote("player.selected") +
                               ", " + LuaQuote(name) + ") ";
      frame->SetProperty("ONMMOUSEDOWN", hook);
    }
  TMegaButton* active = marker->ActiveFrame();
  // Plain waypoints, neither ship nor shipWaypoint, keep the text of their template.
  if ((kind.ship || kind.shipWaypoint) && active)
    if (auto* gameObject = dynamic_cast<TGameObject*>(object); gameObject && gameObject->NameText())
      active->SetText(gameObject->NameText()->Value());
  if (kind.ship && active) active->SetTextTop(-15);
  // The readouts get the same handle text as the marker, so they follow the same object. A missing
  // one is reported and the marker is still returned.
  for (const char* readout : kind.activeFrameReadouts) bindReadout(active, readout, handle, name);
  bindReadout(marker->ActivePointer(), kind.activePointerReadout, handle, name);
  bindReadout(marker->HelperFrame(), kind.helperFrameReadout, handle, name);
  return marker;
}

TAHSelector* TAHLayer::AddWaypoint(const std::string& handle) {
  static const TKind kind{"TAHWaypoint", "TWPHelper", &TAHLayer::waypointLayer_, false, true, false, {"W_Distance"},
                          nullptr,       nullptr};
  return addMarker(kind, handle);
}

TAHSelector* TAHLayer::AddShipWaypoint(const std::string& handle) {
  static const TKind kind{"TAHWaypoint", "TWPHelper", &TAHLayer::waypointLayer_, true, true, false, {"W_Distance"},
                          nullptr,       nullptr};
  return addMarker(kind, handle);
}

TAHSelector* TAHLayer::AddNeutral(const std::string& handle) {
  static const TKind kind{"TShipHelper",
                          "TNSHelper",
                          &TAHLayer::friendLayer_,
                          false,
                          true,
                          true,
                          {"Durability", "Armor", "F_Distance", "F_Speed"},
                          nullptr,
                          nullptr};
  return addMarker(kind, handle);
}

TAHSelector* TAHLayer::AddEnemy(const std::string& handle) {
  static const TKind kind{"TEnemyShipHelper",
                          "TESHelper",
                          &TAHLayer::enemyLayer_,
                          false,
                          true,
                          true,
                          {"Durability", "Armor", "Shield", "e_Distance"},
                          "APE_Distance",
                          nullptr};
  return addMarker(kind, handle);
}

TAHSelector* TAHLayer::AddFriend(const std::string& handle) {
  static const TKind kind{"TShipHelper",
                          "TFSHelper",
                          &TAHLayer::friendLayer_,
                          false,
                          true,
                          true,
                          {"Durability", "Armor", "Shield", "F_Distance", "F_Speed"},
                          "APF_Distance",
                          "TargetedCounter"};
  return addMarker(kind, handle);
}

TAHSelector* TAHLayer::AddFriendMine(const std::string& handle) {
  static const TKind kind{"TMineHelper", "TMineHelper", &TAHLayer::friendLayer_, false, false, false, {},
                          nullptr,       nullptr};
  return addMarker(kind, handle);
}

TAHSelector* TAHLayer::AddEnemyRocket(const std::string& handle) {
  static const TKind kind{
      "TRocketHelper", "TEnemyRocketHelper", &TAHLayer::enemyLayer_, false, false, false, {}, nullptr, nullptr};
  return addMarker(kind, handle);
}

// Filters the layer's children and inserts each at its place by distance, so the list is sorted at
// every moment. Markers whose object is gone are left out, which lets the pickers expect an object
// behind each entry.
void TAHLayer::CollectMarkers(std::vector<TAHSelector*>& list, TMegaButton* layer, bool all) {
  list.clear();
  if (!layer) return;
  for (int32_t i = 0; i < layer->GetChildCount(); ++i) {
    auto* marker = dynamic_cast<TAHSelector*>(layer->GetChild(i));
    if (!marker || marker->IsReleased() || !marker->GetVisible() || !objectOf(marker)) continue;
    const uint8_t state = marker->GetState();
    if (state == AHS_HIDDEN) continue;
    if (!all && (state == AHS_OUTOFVIEW || state == AHS_SELECTEDOUT)) continue;
    // Passing entries of equal distance keeps child order: distances 300, 100, 300 become 100,
    // first 300, second 300.
    auto at = list.begin();
    while (at != list.end() && (*at)->GetDistance() <= marker->GetDistance()) ++at;
    list.insert(at, marker);
  }
}

TBaseGameObject* TAHLayer::NearestToCursor(const std::vector<TAHSelector*>& list) {
  // The measure below uses gCursor for each marker, so it must exist before the search starts.
  if (!gCursor) return nullptr;
  return smallest(list,
                  [](const TAHSelector* marker) { return gCursor->GetDistance(marker->GetLeft(), marker->GetTop()); });
}

TBaseGameObject* TAHLayer::NearestToCentre(const std::vector<TAHSelector*>& list) {
  return smallest(list, centreDistance);
}

// Returns the first match in list order, so with a list from CollectMarkers it is the nearest ship
// whose current enemy is the player's ship.
TBaseGameObject* TAHLayer::FindAttacker(const std::vector<TAHSelector*>& list) {
  TGameObject* ship = gPlayer ? gPlayer->GetShip() : nullptr;
  if (!ship) return nullptr;
  for (TAHSelector* marker : list)
    if (auto* object = dynamic_cast<TGameObject*>(objectOf(marker)); object && HudCurrentEnemyOf(object) == ship)
      return object;
  return nullptr;
}

void TAHLayer::SetTarget(TBaseGameObject* object) {
  if (!gPlayer || !gPlayer->Selected()) return;
  // Must come before setFlyTarget, since the comparison needs the old selection. Choosing the same
  // object again, or clearing, makes no sound.
  if (object && object != HudSelectedObject() && gLuaMachine)
    gLuaMachine->RunCommand("play_ex(i_sound.event_target_lock)");
  gPlayer->setFlyTarget(object);  // the player's own reference, player.selected and onChangeSelect follow
}

// Steps through the enemies by position in a freshly sorted list, not by remembering a marker, so
// the order can shift between calls as distances change. With no enemies the target is cleared.
bool TAHLayer::NextEnemy(bool all) {
  // Switching to enemies makes the next friend cycle begin at the nearest friend; NextFriend does
  // the reverse.
  friendIndex_ = 0;
  CollectMarkers(enemies_, EnemyLayer(), all);
  // Wraps the cycle and also covers a list that shrank since the last call: with three enemies the
  // picks are 0, 1, 2, and the stored 3 then becomes 0.
  if (enemyIndex_ >= static_cast<int32_t>(enemies_.size())) enemyIndex_ = 0;
  if (enemies_.empty()) {
    SetTarget(nullptr);
    return false;
  }
  SetTarget(objectOf(enemies_[enemyIndex_]));
  ++enemyIndex_;
  return true;
}

// The friend layer also holds neutrals and mines, so the cycle visits those too. Markers out of
// view are included.
bool TAHLayer::NextFriend() {
  enemyIndex_ = 0;
  CollectMarkers(friends_, FriendLayer(), true);
  if (friendIndex_ >= static_cast<int32_t>(friends_.size())) friendIndex_ = 0;
  if (friends_.empty()) {
    SetTarget(nullptr);
    return false;
  }
  SetTarget(objectOf(friends_[friendIndex_]));
  ++friendIndex_;
  return true;
}

void TAHLayer::NearEnemy() {
  CollectMarkers(enemies_, EnemyLayer(), false);
  SetTarget(NearestToCursor(enemies_));
  // With no enemy in view the target was just cleared, so the cycle supplies one, this time
  // counting enemies out of view.
  if (!HudSelectedObject()) NextEnemy(true);
}

// Unlike NearEnemy there is no second try: with no enemy in view the target is cleared.
void TAHLayer::CentralEnemy() {
  CollectMarkers(enemies_, EnemyLayer(), false);
  SetTarget(NearestToCentre(enemies_));
}

void TAHLayer::CentralObject() {
  CollectMarkers(enemies_, EnemyLayer(), false);
  CollectMarkers(friends_, FriendLayer(), false);
  all_ = enemies_;
  // Enemies stand first, so at equal distance from the centre an enemy is preferred. The joined
  // list is no longer sorted by distance, which the search for the smallest value doesn't need.
  all_.insert(all_.end(), friends_.begin(), friends_.end());
  SetTarget(NearestToCentre(all_));
}

void TAHLayer::NearestEnemy() {
  CollectMarkers(enemies_, EnemyLayer(), true);
  // The front of the sorted list is the nearest in space, in view or not.
  SetTarget(enemies_.empty() ? nullptr : objectOf(enemies_.front()));
}

void TAHLayer::AttackingEnemy() {
  CollectMarkers(enemies_, EnemyLayer(), true);
  // If nobody is attacking, the current target is cleared.
  SetTarget(FindAttacker(enemies_));
}

// An empty name clears the selection, while an unknown one is reported and leaves it as it was.
// The target is set directly, so the lock sound of SetTarget isn't played.
void TAHLayer::Select(const std::string& markerName) {
  if (!gPlayer || !gPlayer->Selected()) return;
  if (markerName.empty()) {
    gPlayer->setFlyTarget(nullptr);
    return;
  }
  uint8_t found = 0;
  auto* marker = dynamic_cast<TAHSelector*>(ChildByName(found, markerName, false));
  if (!marker) {
    ReportError("TAHLayer.Select fault: control not found - \"" + markerName + "\"", "mhl");
    return;
  }
  gPlayer->setFlyTarget(objectOf(marker));
}

void TAHLayer::SelectOmega() {
  // Sorted by distance, so the nearest matching marker wins. If no name contains the text, in any
  // case of letters, the selection stays.
  CollectMarkers(friends_, FriendLayer(), true);
  for (TAHSelector* marker : friends_)
    if (UpperCase(marker->GetName()).find("1OMEGA") != std::string::npos) {
      SetTarget(objectOf(marker));
      return;
    }
}
