// The ship controller: the player's engine setting ("p_engine" cur) in
// steps, as a percentage, at its minimum or maximum; speed matching with the
// selected target; the combat regime; and mouse steering averaged over a
// short time.
#pragma once

#include <cstdint>
#include <functional>

class TGameObject;

class TShipController {
 public:
  static constexpr uint8_t kModeMax = 0;
  static constexpr uint8_t kModeMin = 1;
  static constexpr uint8_t kModeNorm = 2;

  // What the status engine shows of matching: its icon hidden, shown, flashing.
  enum class TMatchIcon { Hidden, Shown, Flashing };

  // The commands act on the player's ship; without one (or without its
  // "p_engine") they throw, which engine_Serv reports as "critical error".
  float GetSpeedStep() const;  // "p_engine" max / 10
  void SpeedUp();
  void SpeedDown();                // never below "playerShipMinSpeed"
  void SetSpeed(int32_t percent);  // 0..100, else a fatal report
  void SpeedMin();
  void SpeedMax();
  void SpeedNorm();
  float GetSetSpeed() const;  // the live setting in NORM, else the stored one

  void ToggleMatchSpeed();
  void MatchSpeedOn();  // only with a selection
  void MatchSpeedOff();
  void SetMatchTime(int32_t ms) { holdTime_ = ms; }
  // One matching step of dt ms; skipped while either ship has no physical unit.
  void MatchSpeedTick(float dt);
  bool IsMatching() const { return matching_; }

  void CycleRegime();  // attack -> defence -> base -> attack

  void SetSensitivity(float value) { sensitivity_ = value; }
  void SetAveragingTime(int32_t ms) { averagingTime_ = ms < 1 ? 1 : ms; }  // below 1 is 1
  void AddMouseDelta(int32_t dx, int32_t dy);
  void Tick(float dt);  // mouse averaging, dt in ms
  float GetMouseX() const { return horizontal_; }
  float GetMouseY() const { return vertical_; }
  // Hands the steering to the player ship's flight; nothing without a ship,
  // its physical unit or its player flight.
  void ApplyMouseControl();

  uint8_t Mode() const { return mode_; }
  float StoredSetting() const { return stored_; }
  int32_t HoldCountdown() const { return holdCountdown_; }
  float Sensitivity() const { return sensitivity_; }
  int32_t AveragingTime() const { return averagingTime_; }
  int32_t HoldTime() const { return holdTime_; }

  // The status engine's match-speed icon; empty: no icon to drive.
  std::function<void(TMatchIcon)> matchIcon;

 private:
  void showIcon(TMatchIcon state) const;

  int32_t elapsed_ = 0;
  int32_t averagingTime_ = 1;
  float stored_ = 1.0f;
  uint8_t mode_ = kModeNorm;
  float sensitivity_ = 1.5f;
  int32_t verticalSum_ = 0;
  int32_t horizontalSum_ = 0;
  float vertical_ = 0.0f;
  float horizontal_ = 0.0f;
  int32_t holdTime_ = 10000;
  bool matching_ = false;
  int32_t holdCountdown_ = 0;
};

// Made by the interface's start-up (IE_InitInterfaceEngine), before the tools.
extern TShipController* gShipController;

// The player's ship, or a throw (the command's "critical error").
TGameObject* RequirePlayerShip();

// gGameLinks.ApplyMouseControl: the game's per-frame steering of the player's ship.
void IE_InstallShipControllerGameLinks();
