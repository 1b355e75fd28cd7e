/*
 * Keeps a HUD marker on each tracked object: a frame where the object is in view, a pointer away
 * from the centre where it is not. TAHSelector::Tick projects the object, works out place and
 * pointer angle and hands the outcome to SetState, which switches the child nodes. Waypoints,
 * sized helpers and ship helpers wrap that tick to fade, resize, hide or decorate, relying on the
 * state_, distance_ and margin_ it shares with them, so the order of calls matters. The enemy
 * helper also offers itself to the lock pointer while it is selected near the centre.
 */
#include "interface/IE_HudMarkers.h"

#include <algorithm>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "game/ge_GameObject.h"
#include "game/ge_Player.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_Hud.h"
#include "interface/IE_HudLayer.h"
#include "interface/IE_HudMoving.h"
#include "interface/IE_Tools.h"
#include "physics/PE_AIUnit.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

// Indexed by TNodeSlot, so the order has to follow that enum.
const char* const kNodeNames[] = {"HelperFrame", "ActiveFrame", "HelperPointer", "ActivePointer"};

TEngineObject* linkTarget(TBaseGameObject* node) {
  if (auto* free = dynamic_cast<TGameObjectFreeLink*>(node)) return free->Target();
  if (auto* link = dynamic_cast<TGameObjectLinkParam*>(node)) return link->getValue();
  return nullptr;
}

// The own ship's place on the virtual screen: the rectangle round its box's
// corners, relative to the centre. False unless the whole box lies before
// the eye (in the cockpit view no hull hides the pointers).
struct TScreenBox {
  double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
};

// Takes the eight box corners through world, view and projection and keeps their extremes. Clip x
// from -1 to 1 becomes 0 to the viewport width in virtual units, less the centre; y is turned over
// because clip y grows upward.
bool ownShipBox(TBaseRenderUnit* shipUnit, TScreenBox& box) {
  const D3DVIEWPORT9* viewport = shipUnit->GetViewport();
  if (!viewport || gScaleX <= 0.0f || gScaleY <= 0.0f) return false;
  D3DXMATRIX view, projection;
  shipUnit->GetViewMatrix(view);
  shipUnit->GetProjectionMatrix(projection);
  D3DXMATRIX toClip;
  D3DXMatrixMultiply(&toClip, &shipUnit->WorldMatrix(), &view);
  D3DXMatrixMultiply(&toClip, &toClip, &projection);
  D3DVECTOR low, high;
  shipUnit->GetBox(low, high);
  const double width = viewport->Width * 0.5 / gScaleX;
  const double height = viewport->Height * 0.5 / gScaleY;
  box = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
  for (int corner = 0; corner < 8; ++corner) {
    // Bits 0, 1 and 2 of the index pick high or low for x, y and z: corner 5 is high x, low y,
    // high z.
    const D3DXVECTOR4 local(corner & 1 ? high.x : low.x, corner & 2 ? high.y : low.y, corner & 4 ? high.z : low.z,
                            1.0f);
    D3DXVECTOR4 clip;
    D3DXVec4Transform(&clip, &local, &toClip);
    // Written as a negation so that a NaN w fails too; dividing by a w of 0 or less would give a
    // meaningless screen place.
    if (!(clip.w > 0.0f)) return false;
    const double x = (clip.x / clip.w + 1.0) * width - TAHSelector::kCentreX;
    const double y = (1.0 - clip.y / clip.w) * height - TAHSelector::kCentreY;
    box = {std::min(box.left, x), std::max(box.right, x), std::min(box.top, y), std::max(box.bottom, y)};
  }
  return std::isfinite(box.left) && std::isfinite(box.right) && std::isfinite(box.top) && std::isfinite(box.bottom);
}

// An edge point (relative to the centre) where a pointer of half size
// `margin` would lie on the own ship goes out along its ray from the centre
// until it clears the ship: what sits behind and below the ship keeps a
// readable pointer, turned as before.
void clearOfOwnShip(const TScreenBox& box, int64_t margin, int64_t& dx, int64_t& dy) {
  // The box is widened by margin so that the pointer's edge clears the ship, not just its middle.
  // With widened sides of -120 to 120 and -70 to 150, the point (60, 100) has the ratios 120 / 60
  // = 2 and 150 / 100 = 1.5; the smaller one is the way out and gives (90, 150).
  const double left = box.left - margin, right = box.right + margin;
  const double top = box.top - margin, bottom = box.bottom + margin;
  const auto x = static_cast<double>(dx), y = static_cast<double>(dy);
  if (x <= left || x >= right || y <= top || y >= bottom) return;
  double reach = HUGE_VAL;  // the ray's way out of the box, in units of (dx, dy)
  if (x != 0.0) reach = std::min(reach, (x > 0.0 ? right : left) / x);
  if (y != 0.0) reach = std::min(reach, (y > 0.0 ? bottom : top) / y);
  if (!(reach > 1.0) || !std::isfinite(reach)) return;
  const auto outward = [reach](double value, int64_t limit) {
    // Rounded away from the centre so that truncation cannot leave the pointer a fraction inside.
    // The clamp comes last, so staying on the virtual screen wins over clearing the ship.
    const double pushed = std::copysign(std::ceil(std::fabs(value * reach)), value);
    return static_cast<int64_t>(std::clamp(pushed, static_cast<double>(-limit), static_cast<double>(limit)));
  };
  dx = outward(x, TAHSelector::kCentreX - margin);
  dy = outward(y, TAHSelector::kCentreY - margin);
}

}  // namespace

TEngineObject* HudCurrentEnemyOf(TGameObject* ship) {
  TBaseGameObject* ai = ship ? ship->Ai() : nullptr;
  return ai ? linkTarget(ai->FindChild("curEnemy")) : nullptr;
}

bool HudPlayerShip(TGameObject*& ship, TBaseRenderUnit*& unit) {
  ship = gPlayer ? gPlayer->GetShip() : nullptr;
  unit = ship ? ship->GetBRU() : nullptr;
  return unit != nullptr;
}

TEngineObject* HudSelectedObject() {
  return gPlayer && gPlayer->Selected() ? gPlayer->Selected()->getValue() : nullptr;
}

// ---------------------------------------------------------------------------
// TAHSelector

TBaseGameSceneObject* TAHSelector::TrackedObject() const {
  return bound_ ? dynamic_cast<TBaseGameSceneObject*>(bound_->GetSelf()) : nullptr;
}

TMegaButton* TAHSelector::node(TNodeSlot slot) const {
  return HandleTo<TMegaButton>(nodes_[slot]);
}

// looked is set before the search, so a missing child is reported once and later calls quietly
// return nil. A non-null under moves the start of the search from the marker to that node.
TMegaButton* TAHSelector::bindChild(uint32_t& handle, bool& looked, const std::string& name, TSimpleNode* under) {
  if (looked) return HandleTo<TMegaButton>(handle);
  looked = true;
  TSimpleNode* root = under ? under : this;
  uint8_t fault = 0;
  auto* button = dynamic_cast<TMegaButton*>(root->ChildByName(fault, name, false));
  if (!button) {
    const std::string text = ClassName() + ".BindNodes fault: control not found - \"" + name + "\" in " + GetName();
    if (gTiTools)
      gTiTools->Fault(text, 1);
    else
      ReportError(text, "m");
  }
  handle = button ? button->Handle() : 0;
  return button;
}

void TAHSelector::BindNodes() {
  if (nodesBound_) return;
  nodesBound_ = true;
  for (int32_t slot = 0; slot < kNodeCount; ++slot) {
    bool looked = false;
    bindChild(nodes_[slot], looked, kNodeNames[slot]);
  }
}

void TAHSelector::showNode(TSensNode* node, bool visible) {
  if (node) node->SetVisible(visible);
}

void TAHSelector::SetState(uint8_t state) {
  // Tick calls this every frame; without the early return the active frame's FadeIn would be
  // started again each time.
  if (state == state_) return;
  BindNodes();
  // The hooks run with the nodes bound, but before state_ changes or a node is shown. Going from
  // AHS_INVIEW to AHS_SELECTED calls OnScreen too, which is how a sized helper's active frame
  // starts at zero size.
  if (state == AHS_INVIEW || state == AHS_SELECTED) OnScreen();
  if (state == AHS_OUTOFVIEW || state == AHS_SELECTEDOUT) OffScreen();
  state_ = state;
  showNode(HelperFrame(), state == AHS_INVIEW);
  showNode(HelperPointer(), state == AHS_OUTOFVIEW);
  showNode(ActivePointer(), state == AHS_SELECTEDOUT);
  if (TMegaButton* active = ActiveFrame()) {
    if (state == AHS_SELECTED) {
      active->FadeIn();
      active->SetTicked(true);
    } else {
      active->SetVisible(false);
      active->SetTicked(marked_);
    }
  }
}

void TAHSelector::SetSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  if (selected)
    OnSelect();
  else
    OnDeselect();
}

void TAHSelector::SetMarked(bool marked) {
  if (marked == marked_) return;
  marked_ = marked;
  BindNodes();
  for (int32_t slot = 0; slot < kNodeCount; ++slot)
    if (TMegaButton* child = node(static_cast<TNodeSlot>(slot))) child->SetFlash(marked);
  if (TMegaButton* pointer = HelperPointer()) pointer->SetTicked(marked);
  // Mark and selection each need the active frame ticking, so clearing the mark must not stop it
  // while selected.
  if (TMegaButton* active = ActiveFrame()) active->SetTicked(marked || state_ == AHS_SELECTED);
}

// Half the width of the pointer for the current state. Derived ticks call this before the base
// tick, so it goes by the state of the previous tick.
void TAHSelector::setMarginFromPointer() {
  BindNodes();
  TMegaButton* pointer = state_ == AHS_SELECTED || state_ == AHS_SELECTEDOUT ? ActivePointer() : HelperPointer();
  margin_ = pointer ? pointer->GetWidth() / 2 : 0;
}

void TAHSelector::Tick(int32_t ms) {
  if (!visible_) return;
  TBaseGameSceneObject* object = TrackedObject();
  if (!object) {
    enabled_ = true;
    return;
  }
  // Only a positive time runs down: a FLASHTIMER of 500 with ticks of 200 leaves 300, 100, then
  // -100, and the third tick clears the mark.
  if (markTime_ > 0) {
    markTime_ -= ms;
    if (markTime_ < 1) {
      markTime_ = 0;
      SetMarked(false);
    }
  }
  BindNodes();
  // Without a ship (its death, a location's load) the marker waits hidden.
  TGameObject* ship = nullptr;
  TBaseRenderUnit* shipUnit = nullptr;
  if (!HudPlayerShip(ship, shipUnit)) {
    SetState(AHS_HIDDEN);
    return;
  }
  TBaseRenderUnit* unit = object->GetBRU();
  if (!unit) {
    ReportError("TAHSelector.Tick fault: unable to access to gameobject data", "mhl");
    return;
  }
  TEngineObject* selection = HudSelectedObject();
  auto* selectedNode = selection ? dynamic_cast<TBaseGameObject*>(selection) : nullptr;
  // The match is by name, so a marker has to carry the name of the object it tracks.
  const bool selected = selectedNode && selectedNode->Name() == GetName();
  SetSelected(selected);
  distance_ = std::max(0, GetHexRange(unit, shipUnit));
  // The unit is projected now, so a stored place from an earlier frame or
  // another projection never counts; behind the eye the clip w is negative.
  D3DXVECTOR4 clip;
  D3DXVECTOR3 screen;
  unit->ProjectToScreen(&clip, &screen, nullptr, nullptr, nullptr);
  const bool behind = clip.w < 0.0f;
  const int32_t x = SaturatedInt(std::llround(screen.x / gScaleX));
  const int32_t y = SaturatedInt(std::llround(screen.y / gScaleY));
  int64_t dx = int64_t{x} - kCentreX;
  int64_t dy = int64_t{y} - kCentreY;
  if (behind) {
    dx = std::llabs(dx) >= 1 ? dx * kCentreX : kCentreX;
    dy = std::llabs(dy) >= 1 ? dy * kCentreX : kCentreY;
  }
  const int64_t m = margin_;
  // Behind the eye always counts as off screen, even where the push lands
  // exactly on the limits.
  bool clamped = behind;
  if (dx > kCentreX) {
    dy = (kCentreX - m) * dy / dx;
    dx = kCentreX - m;
    clamped = true;
  } else if (dx < -kCentreX) {
    dy = -((kCentreX - m) * dy / dx);
    dx = m - kCentreX;
    clamped = true;
  }
  if (dy > kCentreY) {
    dx = (kCentreY - m) * dx / dy;
    dy = kCentreY - m;
    clamped = true;
  } else if (dy < -kCentreY) {
    dx = -((kCentreY - m) * dx / dy);
    dy = m - kCentreY;
    clamped = true;
  }
  // Off screen, the view angles give the direction in place of the projected point, and the marker
  // goes on an ellipse round the centre. Scaling (u, v) to length 1 leaves only the direction: u =
  // 0.3, v = 0.4 gives n = 0.5, so dx is -0.6 kEllipseX and dy -0.8 kEllipseY, up and to the left.
  if (clamped) {
    D3DXMATRIX view;
    shipUnit->GetViewMatrix(view);
    TViewAngles angles;
    unit->GetViewAngles(view, angles);
    const float u = angles.sideways * std::cos(angles.elevation);
    const float v = angles.vertical;
    const float n = std::sqrt(u * u + v * v);
    // Straight behind on the axis there is no side: the pointer points down.
    dx = n > 0.0f ? -SaturatedTrunc(kEllipseX * u / n) : 0;
    dy = n > 0.0f ? -SaturatedTrunc(kEllipseY * v / n) : kEllipseY;
    TScreenBox ship;
    // After the ellipse and before the angle, so the pointer is turned for the place it ends up
    // at. When the ship's box is not wholly before the eye, the ellipse place stands.
    if (ownShipBox(shipUnit, ship)) clearOfOwnShip(ship, m, dx, dy);
  }
  SetLeft(static_cast<int32_t>(dx + kCentreX));
  SetTop(static_cast<int32_t>(dy + kCentreY));
  if (clamped) {
    // The arrow image points up and is drawn unrotated at ANGLE π: this
    // turns it from the centre toward the marker, straight up and down
    // included.
    const float angle = std::atan2(static_cast<float>(-dx), static_cast<float>(dy));
    // Straight up (dx 0, dy below 0) gives π, straight down 0, due right -π/2 and due left π/2.
    if (TMegaButton* pointer = selected ? ActivePointer() : HelperPointer()) pointer->SetAngle(angle);
    SetState(selected ? AHS_SELECTEDOUT : AHS_OUTOFVIEW);
  } else {
    SetState(selected ? AHS_SELECTED : AHS_INVIEW);
  }
  TMegaButton::Tick(ms);
}

bool TAHSelector::setIntProperty(const char* prefix, const std::string& key, const std::string& value, int32_t& field) {
  int32_t parsed = 0;
  if (!TryTextToInt(value, parsed)) {
    ReportError(std::string(prefix) + key + ", value - " + value, "m");
    return false;
  }
  field = parsed;
  return true;
}

bool TAHSelector::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  if (key == "HELPEROFF") {
    if (value == "1") Release();
    return true;
  }
  if (key == "MARKED") {
    SetMarked(value == "1");
    return true;
  }
  if (key == "COLOR") {
    BindNodes();
    for (int32_t slot = 0; slot < kNodeCount; ++slot)
      if (TMegaButton* child = node(static_cast<TNodeSlot>(slot))) child->SetProperty("IMAGECOLOR", value);
    return true;
  }
  if (key == "FLASHTIMER") {
    int32_t ms = 0;
    if (!TryTextToInt(value, ms)) ms = 0;
    SetMarked(true);
    // Unreadable text counts as 0, and a time of 0 or less does not run down in Tick, so the mark
    // then stays until MARKED or a later timer clears it. On a marker already marked this just
    // restarts the time.
    markTime_ = ms;
    return true;
  }
  return TMegaButton::SetProperty(name, value);
}

// ---------------------------------------------------------------------------
// TAHWaypoint

void TAHWaypoint::Tick(int32_t ms) {
  TBaseGameSceneObject* object = visible_ ? TrackedObject() : nullptr;
  TGameObject* ship = nullptr;
  TBaseRenderUnit* shipUnit = nullptr;
  TBaseRenderUnit* unit = object ? object->GetBRU() : nullptr;
  if (!unit || !HudPlayerShip(ship, shipUnit)) return TAHSelector::Tick(ms);
  // Reached: hidden until the ship leaves MINDIST again, so the distance is
  // measured here while the base tick does not run.
  distance_ = std::max(0, GetHexRange(unit, shipUnit));
  // Reached at exactly MINDIST too. Skipping the base tick also halts a running FLASHTIMER
  // meanwhile.
  if (minDist >= distance_) {
    SetState(AHS_HIDDEN);
    return;
  }
  BindNodes();
  // A FADEDIST not above MINDIST switches fading off, which also keeps the divisor below above 0.
  if (fadeDist < distance_ || fadeDist <= minDist) {
    if (TMegaButton* active = ActiveFrame()) active->SetImageAlpha(100);
  } else {
    // Linear between the two distances: MINDIST 2, FADEDIST 10 and a distance of 6 give 4 * 100 /
    // 8 = 50.
    const int32_t alpha =
        std::clamp(static_cast<int32_t>(int64_t{distance_ - minDist} * 100 / (int64_t{fadeDist} - minDist)), 0, 100);
    if (TMegaButton* active = ActiveFrame()) active->SetImageAlpha(alpha);
    if (TMegaButton* frame = HelperFrame()) frame->SetImageAlpha(alpha);
  }
  setMarginFromPointer();
  TAHSelector::Tick(ms);
}

void TAHWaypoint::CopyTo(TSimpleNode* destination) {
  TAHSelector::CopyTo(destination);
  auto* copy = dynamic_cast<TAHWaypoint*>(destination);
  if (!copy) return;
  copy->fadeDist = fadeDist;
  copy->minDist = minDist;
}

bool TAHWaypoint::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  static const char* const kPrefix = "TAHWaypoint.SetProperty fault: property - ";
  if (key == "FADEDIST") return setIntProperty(kPrefix, key, value, fadeDist);
  if (key == "MINDIST") return setIntProperty(kPrefix, key, value, minDist);
  return TAHSelector::SetProperty(name, value);
}

// ---------------------------------------------------------------------------
// TSizedHelper

int32_t TSizedHelper::frameSize() const {
  // Holds margin_ between the two radii: with 20 and 60, margins of 10, 45 and 80 give 20, 45 and
  // 60.
  if (minRadius >= margin_) return minRadius;
  if (margin_ <= maxRadius) return margin_;
  return maxRadius;
}

void TSizedHelper::Tick(int32_t ms) {
  if (!visible_ || !TrackedObject()) return TAHSelector::Tick(ms);
  setMarginFromPointer();
  TAHSelector::Tick(ms);
  if (state_ == AHS_HIDDEN) return;  // no ship: waiting
  // Has to follow the base tick, which picks a visible state again on each run and would undo an
  // earlier hide. Distances from 5 to MAXDIST, both included, stay visible.
  if (distance_ > maxDist || distance_ < 5 || margin_ > kCentreX) {
    SetState(AHS_HIDDEN);
    return;
  }
  if (state_ == AHS_SELECTED)
    tickSelected();
  else
    tickOther();
}

// The marker's own imageLeft_ and imageTop_ serve as the full size of the active frame. The frame
// grows with its opacity about a fixed middle: a full width of 80 at opacity 0.5 gives width 40 at
// left 40 - 20 = 20.
void TSizedHelper::tickSelected() {
  TMegaButton* active = ActiveFrame();
  if (!active) return;
  const float opacity = active->GetOpacity();
  const int32_t fullWidth = imageLeft_;
  const int32_t fullHeight = imageTop_;
  active->SetImageWidth(SaturatedTrunc(fullWidth * opacity));
  active->SetImageLeft(fullWidth / 2 - active->GetImageWidth() / 2);
  active->SetImageHeight(SaturatedTrunc(fullHeight * opacity));
  active->SetImageTop(fullHeight / 2 - active->GetImageHeight() / 2);
}

void TSizedHelper::tickOther() {
  TMegaButton* frame = HelperFrame();
  if (!frame) return;
  const int32_t size = frameSize();
  // Keeps the marker's own proportions: 100 wide and 50 high with a size of 40 gives a height of
  // 20. A width of 0 counts as square.
  const float aspect = width_ != 0 ? static_cast<float>(height_) / static_cast<float>(width_) : 1.0f;
  frame->SetWidth(size);
  frame->SetImageWidth(size);
  frame->SetHeight(SaturatedTrunc(size * aspect));
  frame->SetImageHeight(frame->GetHeight());
  frame->CentreAt(0, 0);
}

void TSizedHelper::OnScreen() {
  // The selected frame grows from nothing.
  if (TMegaButton* active = ActiveFrame()) {
    active->SetImageWidth(0);
    active->SetImageHeight(0);
  }
}

void TSizedHelper::OnSelect() {
  BindNodes();
  if (TMegaButton* active = ActiveFrame()) active->FadeIn();
}

void TSizedHelper::CopyTo(TSimpleNode* destination) {
  TAHSelector::CopyTo(destination);
  auto* copy = dynamic_cast<TSizedHelper*>(destination);
  if (!copy) return;
  copy->aniTimer = aniTimer;
  copy->maxDist = maxDist;
  copy->minRadius = minRadius;
  copy->maxRadius = maxRadius;
  copy->outRadius = outRadius;
}

// handled separates a name that is no size property from one whose value could not be read; for
// the latter, callers return false and do not pass the name on to their parent class.
bool TSizedHelper::setSizeProperty(const char* prefix, const std::string& key, const std::string& value,
                                   bool& handled) {
  handled = true;
  if (key == "ANITIMER") return setIntProperty(prefix, key, value, aniTimer);
  if (key == "MAXDIST") return setIntProperty(prefix, key, value, maxDist);
  if (key == "MINRADIUS") return setIntProperty(prefix, key, value, minRadius);
  if (key == "MAXRADIUS") return setIntProperty(prefix, key, value, maxRadius);
  if (key == "OUTRADIUS") return setIntProperty(prefix, key, value, outRadius);
  handled = false;
  return false;
}

bool TRocketHelper::SetProperty(const std::string& name, const std::string& value) {
  bool handled = false;
  const bool ok = setSizeProperty("RocketHelper.SetProperty fault: property - ", UpperCase(name), value, handled);
  return handled ? ok : TSizedHelper::SetProperty(name, value);
}

bool TMineHelper::SetProperty(const std::string& name, const std::string& value) {
  bool handled = false;
  const bool ok = setSizeProperty("MineHelper.SetProperty fault: property - ", UpperCase(name), value, handled);
  return handled ? ok : TSizedHelper::SetProperty(name, value);
}

// ---------------------------------------------------------------------------
// TShipHelper

bool TShipHelper::SetProperty(const std::string& name, const std::string& value) {
  bool handled = false;
  const bool ok = setSizeProperty("ShipHelper.SetProperty fault: property - ", UpperCase(name), value, handled);
  return handled ? ok : TSizedHelper::SetProperty(name, value);
}

void TShipHelper::BindNodes() {
  TSizedHelper::BindNodes();
  bindChild(durability_, barsLooked_[0], "Durability");
  bindChild(shield_, barsLooked_[1], "Shield");
  bindChild(armor_, barsLooked_[2], "Armor");
}

void TShipHelper::showBars(bool visible) {
  for (uint32_t handle : {durability_, shield_, armor_}) showNode(HandleTo<TMegaButton>(handle), visible);
}

// The bars wait for the frame to grow: hidden here, shown by tickSelected once the opacity passes
// 0.9.
void TShipHelper::OnSelect() {
  TSizedHelper::OnSelect();
  showBars(false);
}

void TShipHelper::tickSelected() {
  TSizedHelper::tickSelected();
  if (TMegaButton* active = ActiveFrame(); active && active->GetOpacity() > 0.9f) showBars(true);
}

void TShipHelper::tickOther() {
  TSizedHelper::tickOther();
  TMegaButton* frame = HelperFrame();
  if (!frame) return;
  // The parent sets the size afresh on each tick, so the 10 does not add up. A size of 40 gives a
  // node 50 wide with its 40 wide image set in by 5 on each side, and the new size needs centring
  // again.
  frame->SetWidth(frame->GetWidth() + 10);
  frame->SetHeight(frame->GetHeight() + 10);
  frame->SetImageLeft(5);
  frame->SetImageTop(5);
  frame->CentreAt(0, 0);
}

// ---------------------------------------------------------------------------
// TEnemyShipHelper

bool TEnemyShipHelper::SetProperty(const std::string& name, const std::string& value) {
  // Tried before TShipHelper, whose own prefix would otherwise stand in the report.
  bool handled = false;
  const bool ok = setSizeProperty("EnemyShipHelper.SetProperty fault: property - ", UpperCase(name), value, handled);
  return handled ? ok : TShipHelper::SetProperty(name, value);
}

void TEnemyShipHelper::BindNodes() {
  TShipHelper::BindNodes();
  bindChild(rocketLock_, rocketLockLooked_, "_RocketLock");
  bindChild(speed_, speedLooked_, "e_Speed");
  // The two attack marks are sought under the helper frame, so the parent has to bind it first;
  // with no frame the search starts at the marker itself.
  TMegaButton* frame = HelperFrame();
  bindChild(attackPlayer_, attackPlayerLooked_, "AttackPlayerShip", frame);
  bindChild(attackFriend_, attackFriendLooked_, "AttackFriendShip", frame);
}

void TEnemyShipHelper::showBars(bool visible) {
  for (uint32_t handle : {durability_, shield_}) showNode(HandleTo<TMegaButton>(handle), visible);
}

void TEnemyShipHelper::SetTargetedCount(int32_t count) {
  if (!targetedLooked_) {
    for (int32_t i = 0; i < kTargetedMarks; ++i) {
      bool looked = false;
      bindChild(targeted_[i], looked, "_tg_" + IntToText(i + 1));
    }
    targetedLooked_ = true;
  }
  // The marks are named from _tg_1 up: a count of 3 shows the first three, and a count above
  // kTargetedMarks shows them all.
  for (int32_t i = 0; i < kTargetedMarks; ++i) showNode(HandleTo<TMegaButton>(targeted_[i]), count >= i + 1);
}

void TEnemyShipHelper::SetLockEligible(bool eligible) {
  if (eligible == lockEligible_) return;
  lockEligible_ = eligible;
  TMovingNode* pointer = IE_Hud()->LockPointer();
  if (!pointer) return;  // no lock pointer installed: no lock steps
  if (eligible) {
    pointer->Track(this);
  } else if (pointer->Tracked() == this) {
    // Only the marker still being tracked lets go: another may have taken the pointer over, and
    // its target must not be cleared.
    pointer->Track(nullptr);
    TGameObject* ship = nullptr;
    TBaseRenderUnit* shipUnit = nullptr;
    if (gPlayer && HudPlayerShip(ship, shipUnit)) gPlayer->setPShipTarget(nullptr);
  }
}

void TEnemyShipHelper::tickSelected() {
  TShipHelper::tickSelected();
  auto* object = dynamic_cast<TGameObject*>(TrackedObject());
  if (!object) return;
  auto* targeted = dynamic_cast<TBaseGameObject*>(object->FindChild("targeted"));
  SetTargetedCount(targeted ? targeted->GetChildCount() : 0);
  IRenderUnitPhysics* physics = nullptr;
  if (TBaseRenderUnit* unit = object->GetBRU(); unit && unit->GetBPU(physics) && physics)
    if (auto* ai = dynamic_cast<BaseAIUnitClass*>(physics))
      if (TMegaButton* label = HandleTo<TMegaButton>(speed_)) label->SetText(IntToText(SaturatedTrunc(ai->GetSpeed())));
  // gPlayer is known to be set: this runs only when the base tick found the player's ship in the
  // same tick, as the state is hidden otherwise.
  rocketTarget_ = gPlayer->getPShipTarget() == object;
  showNode(HandleTo<TMegaButton>(rocketLock_), rocketTarget_);
}

void TEnemyShipHelper::tickOther() {
  TShipHelper::tickOther();
  auto* object = dynamic_cast<TGameObject*>(TrackedObject());
  TEngineObject* enemy = HudCurrentEnemyOf(object);
  // Tested for nil first, so a ship without a current enemy does not light the mark.
  showNode(HandleTo<TMegaButton>(attackPlayer_), enemy && enemy == gPlayer->GetShip());
  TEngineObject* selection = HudSelectedObject();
  showNode(HandleTo<TMegaButton>(attackFriend_), selection && enemy == selection);
}

void TEnemyShipHelper::Tick(int32_t ms) {
  TShipHelper::Tick(ms);
  if (!visible_ || !TrackedObject()) return;
  if (state_ == AHS_HIDDEN) {
    // A hidden marker's place is stale: it is no lock target.
    SetLockEligible(false);
    return;
  }
  // Read after the parent's tick, which has just placed the marker. To be eligible it must be
  // selected, in view and inside a circle of radius kCentreY round the centre; 30 across and 40
  // down is a distance of 50.
  const float dx = static_cast<float>(kCentreX - left_);
  const float dy = static_cast<float>(kCentreY - top_);
  SetLockEligible(std::sqrt(dx * dx + dy * dy) < static_cast<float>(kCentreY) && state_ == AHS_SELECTED);
}

// ---------------------------------------------------------------------------

void IE_RegisterHudMarkerClasses() {
  // Besides the markers this takes in TAHLayer, TMovingNode, TGameTimer and TNoiseGenerator, so
  // one call covers them all.
  gClassManager->RegisterClass<TAHWaypoint>("TAHWaypoint");
  gClassManager->RegisterClass<TRocketHelper>("TRocketHelper");
  gClassManager->RegisterClass<TMineHelper>("TMineHelper");
  gClassManager->RegisterClass<TEnemyShipHelper>("TEnemyShipHelper");
  gClassManager->RegisterClass<TShipHelper>("TShipHelper");
  gClassManager->RegisterClass<TAHLayer>("TAHLayer");
  gClassManager->RegisterClass<TMovingNode>("TMovingNode");
  gClassManager->RegisterClass<TGameTimer>("TGameTimer");
  gClassManager->RegisterClass<TNoiseGenerator>("TNoiseGenerator");
}
