// The weapons panel of the HUD: every frame a column of up to five guns, a
// column of up to five rocket launchers and one usable item, rebuilt from
// the player ship's slots; and the player's weapon commands, carried as game
// events of the player and the items (the ship's handlers fire the guns).
#pragma once

#include <cstdint>
#include <string>

class TBaseGameObject;
class TGameItem;
class TGameSlot;
class TMegaButton;
class TDeskTop;

// What the slot walk reads of one item.
struct TSlotData {
  static constexpr uint8_t kGun = 0;
  static constexpr uint8_t kRocket = 1;
  static constexpr uint8_t kContainer = 2;
  static constexpr uint8_t kFirstItem = 3;  // 3..6: usable items of functional type 1..4

  TGameSlot* slot = nullptr;
  uint8_t kind = kGun;
  int32_t itemIndex = 0;    // functional type - 1, for the usable items
  int32_t presetGroup = 0;  // the item's "presetGroup", 0 without
  std::string name;         // "shortName"
  int32_t count = -1;       // Trunc of "charge" cur; -1 while the charge has no speed
  uint8_t enabled = 0;      // "status" is 1
  float reloadFraction = 1.0f;
  float reloadTime = 0.0f;  // seconds
};

class TGunController {
 public:
  static constexpr int32_t kColumn = 5;     // places of each column
  static constexpr int32_t kItemTypes = 4;  // item-panel entries

  // Binds the panel's nodes; a missing one (or one of another class) is
  // Upload's level-2 fault and the panel stays unbound: it then does nothing.
  void Init(TDeskTop& desk);
  bool IsBound() const { return bound_; }

  // Rebuilds the columns. A ship whose weapons show for the first time is
  // armed as Reset does (gun 0 and launcher 0 alone on): its items come
  // enabled from their slots, and fire would start every one of them.
  void Update();
  void SwitchGun(int32_t index);
  void SwitchRocket(int32_t index);
  void SelectGun(int32_t index);
  void SelectRocket(int32_t index);
  void RevolveGun();
  void RevolveRocket();
  void Reset();
  void ShootOn();
  void ShootOff();
  void Launch();
  void UseItem(int32_t slotNumber);
  void Preset(int32_t group);
  void SetGunOn(int32_t index, bool on);
  void SetRocketSelected(int32_t index, bool selected);

  int32_t GunCount() const { return gunCount_; }
  int32_t RocketCount() const { return rocketCount_; }
  int32_t SelectedGun() const { return selectedGun_; }
  int32_t SelectedRocket() const { return selectedRocket_; }
  int32_t ItemIndex() const { return itemIndex_; }
  bool IsShooting() const { return shooting_; }
  bool GunOn(int32_t index) const { return guns_[index].on; }
  bool RocketSelected(int32_t index) const { return rockets_[index].on; }
  TGameItem* GunItem(int32_t index) const;  // nullptr for an empty place
  TGameItem* RocketItem(int32_t index) const;
  int32_t GunPosition(int32_t place) const { return gunPositions_[place]; }

 private:
  struct TWeapon {
    uint32_t button = 0;  // node handles: scripts may delete the nodes
    uint32_t bar = 0;
    bool on = false;  // a gun's on flag, a launcher's selected flag
    int32_t presetGroup = 0;
    uint32_t slot = 0;  // the slot's handle, rebuilt by each Update
    float fraction = 0.0f;
  };
  struct TItemEntry {
    uint32_t label = 0;
    uint32_t button = 0;
    uint32_t slot = 0;
  };

  void clearPanel();
  void collectSlots(TBaseGameObject* list);
  void showSlot(const TSlotData& data);
  void showWeapon(const TSlotData& data, bool rocket);
  void showItem(const TSlotData& data);
  void overflow(int32_t column, const char* text);
  // Whether the desktop lets the player fire: a game mode and not paused.
  static bool inPlay();
  static TGameItem* itemOf(uint32_t slotHandle);
  void fireItem(TGameItem* item, const char* event) const;

  bool bound_ = false;
  uint32_t weaponOn_ = 0;  // "dataWeaponOn" / "dataWeaponOff"
  uint32_t weaponOff_ = 0;
  TItemEntry items_[kItemTypes];
  int32_t itemIndex_ = -1;
  TWeapon guns_[kColumn];
  int32_t gunPositions_[kColumn] = {};
  TWeapon rockets_[kColumn];
  int32_t rocketPositions_[kColumn] = {};
  int32_t gunCount_ = 0;
  int32_t rocketCount_ = 0;
  bool shooting_ = false;
  int32_t selectedGun_ = -1;
  int32_t selectedRocket_ = -1;
  uint32_t armedShip_ = 0;  // the handle of the ship last armed
  // Overflow of guns, launchers, items: told once when it starts, again only
  // after a frame without it.
  bool overflowing_[3] = {};
  bool overflowNow_[3] = {};
};

// GUNENGINE, GUNS, ROCKETS and USESLOT of engine_Serv on the HUD's panel.
void IE_InstallGunServices();
