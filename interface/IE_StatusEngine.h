// The status engine of the HUD: once per frame of play it keeps the own
// ship's panels (shield, armour, hull with hit flashes, integrity, the speed
// and energy gauges, overheating, afterburner), the warning indicators and
// their sounds, and the target panel with its lead mark in step with the
// player's ship and its selection.
#pragma once

#include <cstdint>
#include <string>

class TActiveHelperBar;
class TAHObjParamBar;
class TDeskTop;
class TGameObject;
class TIndicator;
class TMegaButton;
class TMovingNode;
class TSimpleNode;
class TViewportNode;

class TStatusEngine {
 public:
  static constexpr int32_t kHitFlashMs = 50;
  static constexpr int32_t kDeflectionRange = 5000;  // the lead mark shows only nearer

  // Binds the nodes; a missing one (or one of another class) is Upload's
  // level-2 fault and the engine stays unbound: its Tick then does nothing.
  void Init(TDeskTop& desk);
  bool IsBound() const { return bound_; }

  void Tick(int32_t ms);
  void UpdateShipInfo();
  void UpdateEnemyShipInfo();
  void HideEnemyShipInfo();
  void ShowKillMessage();  // matching stops too
  void ShowMatchSpeedIcon();
  void HideMatchSpeedIcon();
  void FlashMatchSpeedIcon();
  void StopMatchSpeedFlash();

  // Whether the lead mark shows at (x, y): a target nearer than
  // kDeflectionRange, moving, ahead of the eye, inside the screen and held
  // hostile (attitude below 50).
  static bool ShowsDeflection(int32_t range, int32_t speed, int32_t x, int32_t y, bool ahead, int32_t attitude);

  TMovingNode* LockPointer() const;
  bool CriticalAlarm() const { return criticalAlarm_; }
  int32_t HitFlashTime() const { return hitFlashTime_; }

 private:
  enum TNode : int32_t {
    KillMessage,
    Deflection,
    PBackIcon,
    SpIcon,
    ApIcon,
    DpIcon,
    SpLabel,
    ApLabel,
    DpLabel,
    CriticalDamageValue,
    Overheat,
    MachSpeedIcon,
    PSpeedValue,
    PPowerValue,
    TargetAnimationPanel,
    EnemyShipInfo,
    ShipName,
    SpeedValue,
    RangeValue,
    BarEnergy,
    PanelEnergy,
    MaxEnergy,
    BarSpeed,
    PointSpeed,
    PointMaxSpeed,
    CurMaxSpeed,
    MaxSpeed,
    MinSpeed,
    ForsageTransporant,
    kButtonCount
  };
  static const char* const kButtonNames[kButtonCount];
  enum TBar : int32_t { SpBar, ApBar, DpBar, kBarCount };
  enum TTargetBar : int32_t { TargetDurabilityBar, TargetArmorBar, TargetShieldBar, kTargetBarCount };

  TMegaButton* node(TNode which) const;
  TActiveHelperBar* bar(TBar which) const;
  TAHObjParamBar* targetBar(TTargetBar which) const;
  TViewportNode* viewport() const;
  // Puts a node on the curved scale at f: TOP and LEFT.
  void place(TMegaButton* target, float fraction) const;
  void setIndicator(const char* name, bool on) const;
  bool nodesAlive() const;
  void endHitFlash();
  void startHitFlash();
  void warnings(TGameObject* ship);
  void regimeIndicators();

  bool bound_ = false;
  bool fire_ = false;
  bool criticalAlarm_ = false;
  uint32_t buttons_[kButtonCount] = {};  // node handles: scripts may delete nodes
  uint32_t bars_[kBarCount] = {};
  uint32_t targetBars_[kTargetBarCount] = {};
  uint32_t viewport_ = 0;
  uint32_t lockPointer_ = 0;
  uint32_t lastTarget_ = 0;  // the handle of the target last shown
  float lastFrameMs_ = 0.0f;
  float lastShield_ = 0.0f;
  float lastArmor_ = 0.0f;
  float lastDurability_ = 0.0f;
  int32_t hitFlashTime_ = 0;
  bool hits_[3] = {};  // shield, armour, durability
};
