// Animated HUD nodes: the rocket-lock pointer that flies to an enemy marker
// and locks it, the clock label counting up or down, and the screen-noise
// overlay that flips through its child images and flares up on a splash.
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_LabelNodes.h"
#include "platform/PL_D3DXMath.h"

class TEnemyShipHelper;

class TMovingNode : public TMegaButton {
 public:
  static constexpr int32_t kCentreX = 511;
  static constexpr int32_t kCentreY = 383;

  TMovingNode();
  void Tick(int32_t ms) override;
  bool SetProperty(const std::string& name, const std::string& value) override;

  // A new marker while resting at the centre starts APPROACHDIST short of
  // it; an invisible pointer fades in. The same marker again: nothing.
  void Track(TEnemyShipHelper* marker);
  TEnemyShipHelper* Tracked() const;  // nullptr once the marker is gone
  // Mouse motion pushes the pointer back for one tick.
  void StopApproach() { approaching_ = false; }
  void StartFromCentre();
  bool IsApproaching() const { return approaching_; }
  const D3DXVECTOR3& GetPosition() const { return position_; }

 protected:
  ~TMovingNode() override = default;

 private:
  D3DXVECTOR3 targetPoint() const;

  bool approaching_ = true;
  int32_t approachDist_ = 511;
  D3DXVECTOR3 position_{511.0f, 383.0f, 0.0f};
  float speed_ = 10.0f;  // pixels per second
  int32_t minDist_ = 1;
  uint32_t trackedHandle_ = 0;  // the marker's handle: a deleted marker is never reached
};

// A clock label: up as "m:ss", down as "m:ss.hh"; stands still while the
// game is paused.
class TGameTimer : public TLabelNode {
 public:
  void Tick(int32_t ms) override;
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  void ExeMethod(const std::string& command) override;  // "STOPTIMER"

  void SetTime(int32_t seconds);  // and visible
  void StopTimer();               // 0 and invisible
  int32_t GetTime() const { return time_ / 1000; }
  int32_t GetTimeMs() const { return time_; }
  bool IsCountdown() const { return countdown_; }

 protected:
  ~TGameTimer() override = default;

 private:
  int32_t time_ = 0;  // ms
  bool countdown_ = false;
};

class TNoiseGenerator : public TOpacityNode {
 public:
  void Tick(int32_t ms) override;
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  void ExeMethod(const std::string& command) override;  // "SPLASH"

  // On a change: every child image at that alpha (clamped to 0 ... 100).
  void SetLevel(int32_t percent);
  // The level held for SPLASHTIME, then back to BASICNOISELEVEL.
  void Splash();
  int32_t GetLevel() const { return noiseLevel_; }
  int32_t GetFrameIndex() const { return frameIndex_; }

 protected:
  ~TNoiseGenerator() override = default;

 private:
  int32_t basicNoiseLevel_ = 5;
  int32_t noiseLevel_ = 5;
  int32_t splashTime_ = 0;
  int32_t frameIndex_ = 0;
  int32_t splashLeft_ = 0;
};
