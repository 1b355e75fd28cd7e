/*
 * Places a blip for each tracked game object on the radar panel by its direction from the player's
 * ship. The radar's add methods all end in addNamed, which creates the child, binds it to the
 * object and names it after that object. On its tick a bound blip checks its distance against its
 * range; when in range, it reads the object's name back out of its own to choose the picture, then
 * turns the view angles into place, colour and size. The radar in use is shared through one static
 * handle.
 */
#include "interface/IE_HudRadar.h"

#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/ge_global.h"
#include "game/ge_GameObject.h"
#include "game/ge_SceneObject.h"
#include "interface/IE_HudBars.h"
#include "interface/IE_HudMarkers.h"
#include "interface/IE_Tools.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

uint32_t gBoundRadar = 0;  // handle

}  // namespace

// --- TRadarNode

void TRadarNode::CopyTo(TSimpleNode* destination) {
  TMegaButton::CopyTo(destination);
  auto* copy = dynamic_cast<TRadarNode*>(destination);
  if (!copy) return;
  // The front flag is left out, as UpdatePosition works it out anew.
  copy->selectedImage_ = selectedImage_;
  copy->image_ = image_;
  copy->frontColor_ = frontColor_;
  copy->backColor_ = backColor_;
  copy->imageSize_ = imageSize_;
  copy->backImageSize_ = backImageSize_;
  copy->visibleRange_ = visibleRange_;
}

bool TRadarNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TRadarNode", key, value, [&] {
    if (key == "IMAGE") {
      // Kept apart from the image node's own picture, which UpdatePosition overwrites while the
      // object is selected; this is the one to return to.
      image_ = value;
      return false;  // the image node's own IMAGE too
    }
    if (key == "SELECTEDIMAGE") {
      selectedImage_ = value;
    } else if (key == "IMAGECOLOR") {
      frontColor_ = PropertyColor(value);
      SetImageColor(frontColor_);
    } else if (key == "BACKCOLOR") {
      // Takes effect at the next UpdatePosition, whereas the front colour is applied at once.
      backColor_ = PropertyColor(value);
    } else if (key == "IMAGESIZE") {
      imageSize_ = PropertyInt(value);
    } else if (key == "BACKIMAGESIZE") {
      backImageSize_ = PropertyInt(value);
    } else if (key == "VISIBLERANGE") {
      visibleRange_ = PropertyInt(value);
    } else {
      return false;
    }
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TMegaButton::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TRadarNode::GetProperty(const std::string& name, std::string& value) {
  // Reports success and leaves the value untouched.
  if (name == "--") return true;
  return TMegaButton::GetProperty(name, value);
}

void TRadarNode::Tick(int32_t ms) {
  TMegaButton::Tick(ms);
  // An unbound node keeps its visibility and place.
  if (!bound_) return;
  // The range itself is already outside: at 50000 a distance of 49999 shows and 50000 hides.
  const bool visible = HudPlayerDistance(bound_) < visibleRange_;
  SetVisible(visible);
  if (visible) UpdatePosition();
}

void TRadarNode::UpdatePosition() {
  // "RadarMarker_Ship1" gives "Ship1". With the "_cp" suffix the rest is "Ship1_cp", which doesn't
  // match the object's name.
  const std::string objectName = GetName().size() > kNamePrefixLength ? GetName().substr(kNamePrefixLength) : "";
  // The "selected" link, which the marker layer's selection writes.
  auto* selected = dynamic_cast<TBaseGameObject*>(HudSelectedObject());
  // Chosen before the units are checked, so the picture follows the selection even when the place
  // can't be computed.
  const std::string& wanted = selected && selected->Name() == objectName ? selectedImage_ : image_;
  if (GetImage() != wanted) SetImage(wanted);

  TBaseRenderUnit* unit = GetBRUOf(bound_ ? bound_->GetSelf() : nullptr);
  TBaseRenderUnit* ship = HudPlayerShipUnit();
  auto* radar = dynamic_cast<TRectNode*>(GetParent());
  if (!unit || !ship || !radar) return;
  // The object in the ship unit's view (x right on the screen, y up, z ahead).
  D3DXMATRIX view;
  ship->GetViewMatrix(view);
  TViewAngles angles;
  unit->GetViewAngles(view, angles);
  // A share of the distance, so 30 to the right at a length of 50 gives 0.6. It is the same ahead
  // and behind, which is why colour and size tell the two apart. A length of 0 falls on the
  // middle.
  const float sideways = angles.length > 0.0f ? angles.q.x / angles.length : 0.0f;
  const float vertical = angles.vertical;
  front_ = angles.front;

  const float halfWidth = static_cast<float>(radar->GetWidth()) / 2.0f;
  const float halfHeight = static_cast<float>(radar->GetHeight()) / 2.0f;
  const float x = halfWidth + halfWidth * sideways;
  // Subtracted because screen y grows downward: on a panel 100 high, a vertical of 0.5 gives 50 -
  // 25 = 25, above the middle.
  const float y = halfHeight - halfHeight * vertical;
  const int32_t size = front_ ? imageSize_ : backImageSize_;
  SetImageColor(front_ ? frontColor_ : backColor_);
  SetImageWidth(size);
  SetImageHeight(size);
  // Shifts the picture back by half its size so its middle lies on the node: size 15 starts at -7.
  SetImageLeft(-(size / 2));
  SetImageTop(-(size / 2));
  CentreAt(SaturatedTrunc(x), SaturatedTrunc(y));
}

// --- TRadar

void TRadar::SetBound(TRadar* radar) {
  // A null radar unbinds.
  gBoundRadar = radar ? radar->Handle() : 0;
}

TRadar* TRadar::Bound() {
  return HandleTo<TRadar>(gBoundRadar);
}

TBaseGameObject* TRadar::objectOfHandle(const std::string& handleText) {
  TBaseGameObject* object = GameObjectFromHandleText(handleText, "TRadar.AddMarker");
  // The one of that name in "obj" is the one tracked.
  return object && gGameObjects ? gGameObjects->FindChild(object->Name()) : nullptr;
}

TRadarNode* TRadar::AddMarker(const std::string& templateName, const std::string& handleText,
                              const std::string& className) {
  return AddObjectMarker(templateName, objectOfHandle(handleText), className);
}

TRadarNode* TRadar::AddObjectMarker(const std::string& templateName, TBaseGameObject* object,
                                    const std::string& className) {
  return addNamed(templateName, object, className, "");
}

TRadarNode* TRadar::AddWaypointMarker(const std::string& templateName, const std::string& handleText,
                                      const std::string& className) {
  // Named without a suffix, so unlike a ship waypoint it can show the selected image.
  return AddMarker(templateName, handleText, className);
}

TRadarNode* TRadar::AddShipWaypointMarker(const std::string& templateName, const std::string& handleText,
                                          const std::string& className) {
  return addNamed(templateName, objectOfHandle(handleText), className, "_cp");
}

TRadarNode* TRadar::addNamed(const std::string& templateName, TBaseGameObject* object, const std::string& className,
                             const std::string& suffix) {
  if (!object) {
    gTiTools->Fault("TRadar.AddMarker fault: _object=nil", 2);
    return nullptr;
  }
  TSimpleNode* child = CreateChild(className, templateName, false);
  if (!child) return nullptr;
  auto* marker = dynamic_cast<TRadarNode*>(child);
  if (!marker) {
    // A child of the wrong class is released here, since the caller gets nullptr and couldn't do
    // it.
    child->Release();
    gTiTools->Fault("TRadar.AddMarker fault: class " + className + " is no TRadarNode", 2);
    return nullptr;
  }
  marker->Bind(object);
  // UpdatePosition cuts this prefix off by kNamePrefixLength, so the two must change together.
  marker->SetName("RadarMarker_" + object->Name() + suffix);
  return marker;
}

void IE_RegisterHudRadarClasses() {
  gClassManager->RegisterClass<TRadar>("TRadar");
  gClassManager->RegisterClass<TRadarNode>("TRadarNode");
}
