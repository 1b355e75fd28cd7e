// The radar: a panel whose children, one per tracked object, sit where the
// object lies around the player's ship (ahead in the front colour and size,
// behind in the back ones), hidden beyond their range.
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_LabelNodes.h"

class TBaseGameObject;

class TRadarNode : public TMegaButton {
 public:
  static constexpr size_t kNamePrefixLength = 12;  // "RadarMarker_"

  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  // Hidden from VISIBLERANGE on (and without the player's ship); else placed.
  void Tick(int32_t ms) override;
  void UpdatePosition();
  bool IsFront() const { return front_; }
  int32_t GetImageSize() const { return imageWidth_; }   // as drawn: IMAGESIZE or BACKIMAGESIZE
  int32_t GetImageOffset() const { return imageLeft_; }  // centres the image on the node

 protected:
  ~TRadarNode() override = default;

  int32_t visibleRange_ = 50000;  // hex-range units
  std::string selectedImage_;
  std::string image_;
  uint32_t backColor_ = 0x50FFFFFF;
  uint32_t frontColor_ = 0xFFFFFFFF;  // IMAGECOLOR
  int32_t backImageSize_ = 7;
  int32_t imageSize_ = 15;
  bool front_ = true;
};

class TRadar : public TImageNode {
 public:
  // The object of the handle, then found again by name in "obj".
  TRadarNode* AddMarker(const std::string& templateName, const std::string& handleText, const std::string& className);
  // No object: a level-2 fault. A class that is no TRadarNode counts as none.
  TRadarNode* AddObjectMarker(const std::string& templateName, TBaseGameObject* object, const std::string& className);
  TRadarNode* AddWaypointMarker(const std::string& templateName, const std::string& handleText,
                                const std::string& className);
  // Named with "_cp", so it never shows the selected image.
  TRadarNode* AddShipWaypointMarker(const std::string& templateName, const std::string& handleText,
                                    const std::string& className);

  // The desktop's "Radar", bound once the interface scripts ran.
  static void SetBound(TRadar* radar);
  static TRadar* Bound();  // nil while unbound or released

 protected:
  ~TRadar() override = default;

  TBaseGameObject* objectOfHandle(const std::string& handleText);
  TRadarNode* addNamed(const std::string& templateName, TBaseGameObject* object, const std::string& className,
                       const std::string& suffix);
};

void IE_RegisterHudRadarClasses();
