// The tactical map: markers of the location's objects on the map picture
// "TacticMap", placed by the location's minimap transform (offset, turn
// and scale from world units to map pixels).
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_LabelNodes.h"

class TBaseGameObject;

// A marker following its object on the map, unless STATIC.
class TMapNode : public TMegaButton {
 public:
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  void Tick(int32_t ms) override;
  void UpdatePosition();  // LEFT, TOP from the object's world x, y
  bool IsStatic() const { return static_; }

 protected:
  ~TMapNode() override = default;

  bool static_ = false;
};

class TMap : public TImageNode {
 public:
  static constexpr float kDefaultScale = 0.0014285714f;  // just below 1 / 700

  // An object marker for an object name (looked up in "obj"), else a static one.
  TSimpleNode* AddMarker(const std::string& markerName, const std::string& templateName, const std::string& objectName,
                         int32_t x, int32_t y);
  // No object: a level-2 fault. The new marker comes first among the children.
  TMapNode* AddObjectMarker(const std::string& markerName, const std::string& templateName, TBaseGameObject* object);
  TMegaButton* AddStaticMarker(const std::string& markerName, const std::string& templateName, int32_t x, int32_t y);
  // The picture and transform of a location's minimap. A scale of 0 or one
  // that is no number keeps the previous one.
  void SetMinimap(const std::string& image, int32_t dx, int32_t dy, float angleDegrees, float scale);
  // "TacticMap" from the desktop; one that is no image node counts as missing.
  void BindTacticMap();
  void ToMap(float x, float y, int32_t& mapX, int32_t& mapY) const;
  TImageNode* GetTacticMap() const;
  float GetScale() const { return scale_; }

  // The desktop's "Map", bound once the interface scripts ran.
  static void SetBound(TMap* map);
  static TMap* Bound();  // nil while unbound or released

 protected:
  ~TMap() override = default;

  uint32_t tacticMap_ = 0;  // handle
  int32_t dx_ = 90;
  int32_t dy_ = 0;
  float angle_ = 0.0f;  // radians
  float cos_ = 1.0f;
  float sin_ = 0.0f;
  float scale_ = kDefaultScale;  // map pixels per world unit
};

// gGameLinks.SetMinimap: the location's minimap on the bound map.
void IE_InstallMapGameLinks();
void IE_RegisterHudMapClasses();
