// The node classes between the script node and the drawing nodes, one concern
// each: a rectangle relative to the parent, an opacity with timed fades,
// flashing, a binding to one engine object, and a rotation angle with a spin.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "interface/IE_HotKeyNode.h"
#include "platform/PL_WinTypes.h"

// Virtual-screen units; LEFT and TOP are relative to the parent's absolute
// top-left corner.
class TRectNode : public THotKeyNode {
 public:
  bool HitTest() override;  // the cursor in the absolute rectangle, right and bottom edges outside
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  // Drawing classes mark their geometry changed, then call this; with
  // propagate every rectangle child hears it too, recursively.
  virtual void RectChanged(bool propagate);

  // Each stores a different value and calls RectChanged (true).
  void SetLeft(int32_t left);
  void SetTop(int32_t top);
  void SetWidth(int32_t width);
  void SetHeight(int32_t height);
  int32_t GetLeft() const { return left_; }
  int32_t GetTop() const { return top_; }
  int32_t GetWidth() const { return width_; }
  int32_t GetHeight() const { return height_; }
  RECT GetRect() const;          // relative to the parent
  RECT GetAbsoluteRect() const;  // moved by every rectangle ancestor; the desktop is at 0, 0
  void CentreAt(int32_t x, int32_t y);

 protected:
  ~TRectNode() override = default;

  int32_t left_ = 0;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

enum TOpacityType : uint8_t {
  OT_SELF = 0,
  OT_PARENT = 1,
};

class TOpacityNode : public TRectNode {
 public:
  // Also OPACITY 1 or 0 (no refresh); a running fade ends with its hook.
  void SetVisible(bool visible) override;
  void Tick(int32_t ms) override;
  void ExeMethod(const std::string& command) override;  // "FADEIN", "FADEOUT"
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  const TOpacityNode* AsOpacityNode() const override { return this; }

  virtual void FadeInComplete() { RunHook(onFadeInComplete_); }
  virtual void FadeOutComplete() { RunHook(onFadeOutComplete_); }

  // The parent's effective opacity while the type is PARENT (not multiplied
  // along the chain), else the node's own.
  float GetOpacity() const;
  // A different value refreshes the geometry; 1.0 makes the type PARENT,
  // any other value SELF.
  void SetOpacity(float opacity);
  void SetOpacityType(uint8_t type) { opacityType_ = type; }
  uint8_t GetOpacityType() const { return opacityType_; }
  float GetOwnOpacity() const { return opacity_; }
  // A fade broken off half-way turns round from the opacity it reached.
  void FadeIn();
  void FadeOut();
  bool IsFading() const { return fading_; }
  int32_t GetAlphaPause() const { return alphaPause_; }

 protected:
  ~TOpacityNode() override = default;

  void setFadeOpacity();  // from the time left, then the geometry refreshed

  float opacity_ = 1.0f;
  uint8_t opacityType_ = OT_PARENT;
  bool fading_ = false;
  int32_t alphaPause_ = 0;  // consumed by the next fade before it starts; not restored
  int32_t fadeRemaining_ = 0;
  int32_t alphaTime_ = 0;  // a whole fade
  bool fadingIn_ = false;
  std::string onFadeInComplete_;
  std::string onFadeOutComplete_;
};

class TFlashNode : public TOpacityNode {
 public:
  // Called when flashing stops.
  using TFlashEnd = std::function<void(TFlashNode*)>;

  void Tick(int32_t ms) override;
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  // Here they refresh the geometry; drawing classes switch colours.
  virtual void FlashOn();
  virtual void FlashOff();
  virtual void FlashStop();  // then the flash-end callback

  // Blinks by visibility with FLASHVISIBLE, else by FlashOn/FlashOff.
  void SetFlash(bool on);
  void StartFlash();  // for FLASHTIME; "FLASH" alone flashes until switched off
  bool GetFlash() const { return flash_; }
  void SetFlashEnd(TFlashEnd callback) { flashEnd_ = std::move(callback); }

 protected:
  ~TFlashNode() override = default;

  bool flash_ = false;
  int32_t flashFrequency_ = 0;  // ms between phase changes
  bool phaseOn_ = false;
  float flashAccumulator_ = 0.0f;
  int32_t flashTime_ = 0;
  int32_t flashRemaining_ = 0;  // 0: no limit
  bool flashVisible_ = false;
  TFlashEnd flashEnd_;
};

// Follows one engine object (a HUD marker's ship) and releases itself when
// the object goes.
class TObjectNode : public TFlashNode {
 public:
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  void Bind(IEngineObject* object);          // mutual subscription; nil unbinds
  void BindByName(const std::string& name);  // a child of the game objects' "obj" list; empty: nil
  IEngineObject* GetBound() const { return bound_; }

 protected:
  ~TObjectNode() override = default;

  IEngineObject* bound_ = nullptr;  // not owned
};

class TTransformNode : public TObjectNode {
 public:
  void Tick(int32_t ms) override;  // turns by ROTATION while TICKED
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  // Store and refresh the geometry.
  void SetAngle(float angle);
  void SetScale(float scale);
  float GetAngle() const { return angle_; }
  float GetRotation() const { return rotation_; }
  float GetScale() const { return scale_; }

 protected:
  ~TTransformNode() override = default;

  float angle_ = 3.14159265358979f;  // radians; pi draws unrotated
  float rotation_ = 0.0f;            // radians per second
  float scale_ = 0.0f;               // stored, copied and reported; not drawn
};
