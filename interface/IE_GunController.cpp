/*
 * Rebuilds the weapons panel from the ship's slots and turns panel commands into item and player
 * events. Update clears the panel, collectSlots walks the slots depth first, and showSlot hands
 * each find to showWeapon or showItem, which fill the next free place. Slot handles are renewed by
 * each pass, while the on flags and selections stay with their places. Commands change flags, fire
 * events and mostly end in Update to refresh the display. Init must bind the nodes first, because
 * the script services at the end throw on an unbound panel.
 */
#include "interface/IE_GunController.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/Conversions.h"
#include "core/LocalStrings.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/ge_param.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_EngineServ.h"
#include "interface/IE_Hud.h"
#include "interface/IE_Tools.h"

namespace {

constexpr const char* kOverflowTexts[3] = {"TGunController.Update fault: Gun slots overflow!",
                                           "TGunController.Update fault: Rocket slots overflow!",
                                           "TGunController.Update fault: Item slots overflow!"};

// Nodes are looked up by handle at each use, so the result has to be tested for null before it is
// touched.
TMegaButton* button(uint32_t handle) {
  return HandleTo<TMegaButton>(handle);
}

// An integer parameter is read directly and anything else through its text, so a text "7" gives 7.
// A missing value or a text that is no number gives 0.
int32_t intValue(TBaseGameObject* value) {
  if (auto* number = dynamic_cast<TGameObjectIntParam*>(value)) return number->Value();
  int32_t parsed = 0;
  return value && TryTextToInt(value->stringValue(), parsed) ? parsed : 0;
}

// The bar's COLOR with its alpha at `percent` of full.
void setBarAlpha(TMegaButton* bar, int32_t percent) {
  bar->SetProperty("ALPHA", IntToText(percent));
}

// Throws without a player, whereas Update just returns.
TPlayer& player() {
  if (!gPlayer) throw std::runtime_error("no player");
  return *gPlayer;
}

void runSound(const char* command) {
  if (gLuaMachine) gLuaMachine->RunCommand(command);
}

// "[12] " before the name; hex-coded like the name when the name is a
// localised (hex-coded) text, else plain, so both show as the text.
std::string countedName(int32_t count, const std::string& name) {
  const std::string prefix = "[" + IntToText(count) + "] ";
  if (!IsHexString(name)) return prefix + name;
  // The prefix is plain ASCII, so widening it char by char yields valid UTF-16 before the hex
  // coding.
  return WideStr2HexString(std::u16string(prefix.begin(), prefix.end())) + name;
}

}  // namespace

void TGunController::Init(TDeskTop& desk) {
  bound_ = false;
  bool complete = true;
  auto bind = [&](const std::string& name) -> TMegaButton* {
    auto* node = UploadChild<TMegaButton>(desk, name);
    // One missing node keeps this false for good, but the binding goes on, so every missing node
    // is looked up and not just the first.
    complete = complete && node;
    return node;
  };
  auto handle = [](TMegaButton* node) { return node ? node->Handle() : 0u; };
  weaponOn_ = handle(bind("dataWeaponOn"));
  weaponOff_ = handle(bind("dataWeaponOff"));
  for (int32_t n = 0; n < kItemTypes; ++n) {
    // Item nodes are numbered from 1 (LItems_1 to LItems_4), while guns and rockets are numbered
    // from 0.
    const std::string name = "LItems_" + IntToText(n + 1);
    items_[n] = TItemEntry{handle(bind(name + "_count")), handle(bind(name)), 0};
  }
  for (int32_t i = 0; i < kColumn; ++i) {
    TMegaButton* gun = bind("Gun_" + IntToText(i));
    guns_[i] = TWeapon{handle(gun), handle(bind("Gun_Bar_" + IntToText(i)))};
    // The tops are stored now because Update moves the buttons, after which GetTop no longer tells
    // the place's own position.
    gunPositions_[i] = gun ? gun->GetTop() : 0;
    TMegaButton* rocket = bind("Rocket_" + IntToText(i));
    rockets_[i] = TWeapon{handle(rocket), handle(bind("Rocket_Bar_" + IntToText(i)))};
    rocketPositions_[i] = rocket ? rocket->GetTop() : 0;
  }
  gunCount_ = rocketCount_ = 0;
  shooting_ = false;
  itemIndex_ = -1;
  selectedGun_ = selectedRocket_ = -1;
  // With no ship on record, the next Update that finds weapons arms the ship again.
  armedShip_ = 0;
  for (bool& flag : overflowing_) flag = false;
  bound_ = complete;
}

// Gives nullptr both for a slot that no longer exists and for one that holds no item, so callers
// need a single test.
TGameItem* TGunController::itemOf(uint32_t slotHandle) {
  auto* slot = HandleTo<TGameSlot>(slotHandle);
  return slot ? slot->ItemLink()->Item() : nullptr;
}

TGameItem* TGunController::GunItem(int32_t index) const {
  return index >= 0 && index < gunCount_ ? itemOf(guns_[index].slot) : nullptr;
}

TGameItem* TGunController::RocketItem(int32_t index) const {
  return index >= 0 && index < rocketCount_ ? itemOf(rockets_[index].slot) : nullptr;
}

// A null item or an item without this event is passed over, which lets callers loop over empty
// places.
void TGunController::fireItem(TGameItem* item, const char* event) const {
  if (TGameEvent* fired = item ? item->Event(event) : nullptr) fired->Event();
}

bool TGunController::inPlay() {
  return gDeskTop && !gDeskTop->IsPaused() && (gDeskTop->mode == IMGAME || gDeskTop->mode == IMHIDEINTERFACE);
}

void TGunController::Update() {
  TGameObject* ship = bound_ && gPlayer ? gPlayer->GetShip() : nullptr;
  if (!ship) return;
  clearPanel();
  for (bool& flag : overflowNow_) flag = false;
  collectSlots(ship->FindChild("slots"));
  // Only this pass counts, so a column that fits again clears its flag and a later overflow is
  // reported anew.
  for (int32_t k = 0; k < 3; ++k) overflowing_[k] = overflowNow_[k];
  // The used places are the last ones of each column, in slot order.
  for (int32_t j = 0; j < gunCount_; ++j)
    if (TMegaButton* node = button(guns_[j].button)) node->SetTop(gunPositions_[kColumn - gunCount_ + j]);
  for (int32_t j = 0; j < rocketCount_; ++j)
    if (TMegaButton* node = button(rockets_[j].button)) node->SetTop(rocketPositions_[kColumn - rocketCount_ + j]);
  // A ship without weapons is not recorded, so it is armed on the first pass that shows one.
  if (ship->Handle() != armedShip_ && gunCount_ + rocketCount_ > 0) {
    // Recorded before Reset, because Reset calls Update again and would otherwise recurse without
    // end.
    armedShip_ = ship->Handle();
    Reset();
  }
}

// Hides everything and forgets the slots; showWeapon and showItem then reveal what is in use. The
// on flags are left alone, since they hold the player's choice from one pass to the next.
void TGunController::clearPanel() {
  for (int32_t i = 0; i < kColumn; ++i) {
    for (TWeapon* entry : {&guns_[i], &rockets_[i]}) {
      entry->slot = 0;
      if (TMegaButton* node = button(entry->button)) node->SetVisible(false);
    }
  }
  gunCount_ = rocketCount_ = 0;
  itemIndex_ = -1;
  for (TItemEntry& entry : items_) {
    entry.slot = 0;
    if (TMegaButton* node = button(entry.button)) {
      node->SetVisible(false);
      node->SetTicked(false);
    }
  }
}

// Recursive: an item that is neither usable nor a weapon is treated as a container and its own
// slots are walked at that point. Places are therefore given out in depth-first order, and the
// counters must be cleared by clearPanel before the outermost call.
void TGunController::collectSlots(TBaseGameObject* list) {
  if (!list) return;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  list->IterStart(cursor);
  while (list->IterNext(cursor, child)) {
    auto* slot = dynamic_cast<TGameSlot*>(child);
    TGameItem* item = slot ? slot->ItemLink()->Item() : nullptr;
    if (!item) continue;
    TSlotData data;
    data.slot = slot;
    const int32_t functionalType = item->FunctionalType()->Value();
    // Tested before the weapon class, so an item with a functional type of 1 to 4 is shown as
    // usable whatever its class. Type 3 gives kind 3 + 3 - 1 = 5 and itemIndex 2.
    if (functionalType >= 1 && functionalType <= kItemTypes) {
      data.kind = static_cast<uint8_t>(TSlotData::kFirstItem + functionalType - 1);
      data.itemIndex = functionalType - 1;
    } else if (item->Class()->Value() == 1) {
      const int32_t bulletType = item->BulletType()->Value();
      if (bulletType == 1) {
        data.kind = TSlotData::kRocket;
      } else if (bulletType == 2) {
        data.kind = TSlotData::kGun;
      } else {
        gTiTools->Fault("TGunController.Update fault - uncknow bulletType...", 2);
        continue;
      }
    } else {
      // The list may be null; the check at the top ends the recursion there.
      collectSlots(item->Slots());
      continue;
    }
    data.presetGroup = intValue(item->FindChild("presetGroup"));
    data.name = item->FindChild("shortName") ? item->FindChild("shortName")->stringValue() : std::string();
    TGameObjectParam* charge = item->Charge();
    // A charge speed of 0 means there is nothing to count, and -1 makes the panel show no number.
    // Otherwise the fraction is cut off: 12.7 shows as 12.
    data.count = charge->Speed()->Value() == 0.0f ? -1 : SaturatedTrunc(charge->Cur()->Value());
    data.enabled = item->Status()->Value() == 1 ? 1 : 0;
    TGameObjectParam* reloading = item->Reloading();
    const float reloadMax = reloading->Max()->Value();
    const float reloadSpeed = reloading->Speed()->Value();
    // A maximum of 0 counts as fully loaded, which also avoids dividing by zero. With max 4, cur 1
    // and speed 2 the fraction is 0.25 and the whole reload takes 2 seconds.
    data.reloadFraction = reloadMax == 0.0f ? 1.0f : reloading->Cur()->Value() / reloadMax;
    data.reloadTime = reloadSpeed == 0.0f ? 0.0f : reloadMax / reloadSpeed;
    showSlot(data);
  }
}

void TGunController::showSlot(const TSlotData& data) {
  if (data.kind == TSlotData::kGun || data.kind == TSlotData::kRocket)
    showWeapon(data, data.kind == TSlotData::kRocket);
  else
    showItem(data);
}

void TGunController::overflow(int32_t column, const char* text) {
  // A message box every frame would stop play: once per overflow.
  if (!overflowing_[column]) ReportError(text, "m");
  // The first flag silences further overflows within this pass; the second carries the state over
  // when Update copies it at the end.
  overflowing_[column] = overflowNow_[column] = true;
}

void TGunController::showWeapon(const TSlotData& data, bool rocket) {
  int32_t& count = rocket ? rocketCount_ : gunCount_;
  // Tested before the count grows, so the index below stays within 0 to 4.
  if (count == kColumn) {
    overflow(rocket ? 1 : 0, kOverflowTexts[rocket ? 1 : 0]);
    return;
  }
  TWeapon& entry = (rocket ? rockets_ : guns_)[count];
  // The place is taken even if its nodes turn out to be gone, so the weapon can still be selected
  // and fired.
  ++count;
  entry.slot = data.slot->Handle();
  entry.fraction = data.reloadFraction;
  if (!rocket) entry.presetGroup = data.presetGroup;
  TMegaButton* node = button(entry.button);
  TMegaButton* bar = button(entry.bar);
  TMegaButton* on = button(weaponOn_);
  TMegaButton* off = button(weaponOff_);
  if (!node || !bar || !on || !off) return;  // deleted by a script since Init
  node->SetText(data.count == -1 ? data.name : countedName(data.count, data.name));
  node->SetVisible(true);
  // A gun follows its item's status. A launcher follows its selected flag instead, because Launch
  // enables the item only for the moment of firing.
  const bool enabled = rocket ? entry.on : data.enabled != 0;
  if (!enabled) {
    node->SetTextColor(off->GetTextColor());
    node->SetColor(off->GetColor());
    node->SetFrameColor(off->GetFrameColor());
    node->SetFlash(false);
    setBarAlpha(bar, 0);
    return;
  }
  node->SetImageAlpha(100);
  // An empty weapon flashes and keeps the colours and bar it had, since the code below is about
  // reloading.
  if (data.count == 0) {
    node->SetFlash(true);
    return;
  }
  node->SetFlash(false);
  const float fraction = data.reloadFraction;
  // Above 95 percent the weapon already takes the ready colour.
  if (fraction > 0.95f)
    node->SetColor(on->GetColor());
  else
    node->SetColor(rocket ? off->GetColor() : 0u);
  // The bar shrinks as loading proceeds, with its image left value serving as the full width. At
  // fraction 0.25 and a value of 40 the width is 0.75 * 40 = 30 and the alpha is 25. Reloads of a
  // second or less keep the bar invisible, as it would only flicker.
  bar->SetWidth(SaturatedTrunc((1.0 - fraction) * bar->GetImageLeft()));
  setBarAlpha(bar, data.reloadTime > 1.0f ? std::clamp(SaturatedTrunc(fraction * 100.0), 0, 100) : 0);
  node->SetFrameColor(on->GetFrameColor());
  node->SetTextColor(on->GetTextColor());
}

void TGunController::showItem(const TSlotData& data) {
  // The panel has room for one usable item: the first one found keeps it and any further one
  // counts as overflow.
  if (itemIndex_ != -1) {
    overflow(2, kOverflowTexts[2]);
    return;
  }
  // Set before the node is looked up, so UseItem works even when the button has been deleted.
  itemIndex_ = data.itemIndex;
  TItemEntry& entry = items_[itemIndex_];
  entry.slot = data.slot->Handle();
  TMegaButton* node = button(entry.button);
  if (!node) return;
  node->SetVisible(true);
  if (TMegaButton* label = button(entry.label))
    label->SetText(data.count == -1 ? "" : "[" + IntToText(data.count) + "]");
  TGameItem* item = data.slot->ItemLink()->Item();
  const bool used = item && item->Used()->Value() == 1;
  node->SetFlash(used);
  node->SetTicked(used);
}

// Fires the event only when the flag changes, so repeated calls send nothing. The index is not
// checked and must be 0 to 4; empty places just store the flag. The panel is not refreshed, so
// callers end with Update.
void TGunController::SetGunOn(int32_t index, bool on) {
  TWeapon& entry = guns_[index];
  if (entry.on == on) return;
  entry.on = on;
  fireItem(itemOf(entry.slot), on ? "onEnable" : "onDisable");
}

// Only marks the launcher and sends no event; Launch enables the marked item when it fires.
void TGunController::SetRocketSelected(int32_t index, bool selected) {
  rockets_[index].on = selected;
}

void TGunController::SwitchGun(int32_t index) {
  if (index < 0 || index >= kColumn) {
    ReportError("TGunController.SwitchGun fault: wrong Gun Index - " + IntToText(index), "m");
    return;
  }
  if (index >= gunCount_) return;
  TGameItem* item = itemOf(guns_[index].slot);
  // The toggle goes by the item's status, so a gun that something else has switched is turned the
  // way the player sees it. A place without an item is switched on.
  SetGunOn(index, !item || item->Status()->Value() != 1);
  Update();
}

void TGunController::SwitchRocket(int32_t index) {
  if (index < 0 || index >= kColumn) {
    ReportError("TGunController.SwitchRocket fault: wrong Rocket Index - " + IntToText(index), "m");
    return;
  }
  if (index >= rocketCount_) return;
  TGameItem* item = itemOf(rockets_[index].slot);
  SetRocketSelected(index, !item || item->Status()->Value() != 1);
  Update();
}

void TGunController::SelectGun(int32_t index) {
  if (index < 0 || index >= kColumn) {
    ReportError("TGunController.SelectGun fault: wrong Gun Index - " + IntToText(index), "m");
    return;
  }
  // Choosing the current gun again does nothing, not even the sound. Reset therefore sets the
  // selection to -1 first.
  if (index >= gunCount_ || index == selectedGun_) return;
  // Runs over the whole column, since places beyond gunCount_ keep their flags too. All guns go
  // off before the chosen one comes on, so only one is enabled at the end.
  for (int32_t j = 0; j < kColumn; ++j) SetGunOn(j, false);
  selectedGun_ = index;
  SetGunOn(index, true);
  Update();
  runSound("play_ex(i_sound.event_weapon_select)");
}

void TGunController::SelectRocket(int32_t index) {
  if (index < 0 || index >= kColumn) {
    ReportError("TGunController.SelectRocket fault: wrong Rocket Index - " + IntToText(index), "m");
    return;
  }
  if (index >= rocketCount_ || index == selectedRocket_) return;
  for (int32_t j = 0; j < kColumn; ++j) SetRocketSelected(j, false);
  selectedRocket_ = index;
  SetRocketSelected(index, true);
  Update();
  runSound("play_ex(i_sound.event_missile_select)");
}

void TGunController::RevolveGun() {
  if (gunCount_ > 1) runSound("play_ex(i_sound.event_weapon_select)");
  // With three guns, index 2 gives 3 >= 3 and wraps to 0; the unselected -1 steps to 0 as well.
  selectedGun_ = selectedGun_ + 1 >= gunCount_ ? 0 : selectedGun_ + 1;
  for (int32_t j = 0; j < kColumn; ++j) SetGunOn(j, j == selectedGun_);
  Update();
}

void TGunController::RevolveRocket() {
  if (rocketCount_ > 1) runSound("play_ex(i_sound.event_missile_select)");
  selectedRocket_ = selectedRocket_ + 1 >= rocketCount_ ? 0 : selectedRocket_ + 1;
  for (int32_t j = 0; j < kColumn; ++j) SetRocketSelected(j, j == selectedRocket_);
  Update();
}

// Leaves gun 0 and launcher 0 alone on. Update comes first so that the slot handles are current.
void TGunController::Reset() {
  Update();
  selectedGun_ = selectedRocket_ = -1;
  for (TWeapon& gun : guns_) {
    // Fired directly and not through SetGunOn, because items can arrive enabled while the flag is
    // still false, and SetGunOn would then send nothing. With the flag cleared here, SelectGun(0)
    // below sees a change and fires onEnable.
    fireItem(itemOf(gun.slot), "onDisable");
    gun.on = false;
  }
  for (TWeapon& rocket : rockets_) {
    fireItem(itemOf(rocket.slot), "onDisable");
    rocket.on = false;
  }
  SelectRocket(0);
  SelectGun(0);
}

void TGunController::ShootOn() {
  if (!inPlay()) return;
  shooting_ = true;
  player().OnStartShooting()->Event();
}

// Not tied to inPlay, unlike ShootOn, so releasing the trigger still ends the fire when the game
// was paused meanwhile.
void TGunController::ShootOff() {
  player().OnEndShooting()->Event();
  shooting_ = false;
}

// The player's shooting event starts whatever is enabled, so the guns are silenced, the selected
// launcher alone is enabled and fired, and then the former state is put back. The on flags are not
// touched, because they are the record of which guns to enable again.
void TGunController::Launch() {
  if (!inPlay() || rocketCount_ == 0) return;
  TPlayer& owner = player();
  owner.OnEndShooting()->Event();
  for (int32_t j = 0; j < gunCount_; ++j) fireItem(itemOf(guns_[j].slot), "onDisable");
  if (selectedRocket_ >= 0 && selectedRocket_ < rocketCount_) {
    TGameItem* launcher = itemOf(rockets_[selectedRocket_].slot);
    fireItem(launcher, "onEnable");
    owner.OnStartShooting()->Event();
    fireItem(launcher, "onDisable");
  }
  for (int32_t j = 0; j < gunCount_; ++j)
    if (guns_[j].on) fireItem(itemOf(guns_[j].slot), "onEnable");
  // Resumes the fire if the trigger was still held when the launch began.
  if (shooting_)
    owner.OnStartShooting()->Event();
  else
    owner.OnEndShooting()->Event();
}

void TGunController::UseItem(int32_t slotNumber) {
  if (slotNumber == 1) {
    ReportError("TGunController.UseItem fault: second slot not supported", "mhl");
    return;
  }
  if (slotNumber != 0 || itemIndex_ == -1) return;
  TGameItem* item = itemOf(items_[itemIndex_].slot);
  if (!item) return;
  // The same command starts and ends the use, depending on the item's own state; only the start
  // has a sound.
  if (item->Used()->Value() != 1) {
    fireItem(item, "onStartUse");
    runSound("play_ex(i_sound.event_packet_use)");
  } else {
    fireItem(item, "onEndUse");
  }
}

// Turns on the guns of this group and turns off the others, leaving selectedGun_ as it was. Group
// 0 picks the guns whose item has no presetGroup, as intValue reads those as 0.
void TGunController::Preset(int32_t group) {
  for (int32_t j = 0; j < kColumn; ++j) SetGunOn(j, guns_[j].presetGroup == group);
  Update();
}

// --- engine_Serv

namespace {

// Throws when the panel is unbound, so the handlers below can use the result without a test.
TGunController& panel() {
  TGunController* guns = IE_Hud()->Guns();
  if (!guns || !guns->IsBound()) throw std::runtime_error("engine_Serv: the weapons panel is not bound");
  return *guns;
}

int servGunEngine(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "UPDATE")
    panel().Update();
  else if (command == "RESET")
    panel().Reset();
  else
    ServFault(ServBadCommand(args));
  return 0;
}

int servGuns(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "SELECT")
    panel().SelectGun(ServIntArg(args, 2));
  else if (command == "SWITCH")
    panel().SwitchGun(ServIntArg(args, 2));
  else if (command == "SHOOTON")
    panel().ShootOn();
  else if (command == "SHOOTOFF")
    panel().ShootOff();
  else if (command == "REVOLVE")
    panel().RevolveGun();
  else if (command == "PRESET")
    panel().Preset(ServIntArg(args, 2));
  else
    ServFault(ServBadCommand(args));
  return 0;
}

int servRockets(std::vector<std::string>& args, std::vector<std::string>&) {
  const std::string& command = ServArg(args, 1);
  if (command == "SWITCH")
    panel().SwitchRocket(ServIntArg(args, 2));
  else if (command == "SELECT")
    panel().SelectRocket(ServIntArg(args, 2));
  else if (command == "REVOLVE")
    panel().RevolveRocket();
  else if (command == "LAUNCH")
    panel().Launch();
  else
    ServFault(ServBadCommand(args));
  return 0;
}

int servUseSlot(std::vector<std::string>&, std::vector<std::string>&) {
  // Slot 0 is the one UseItem supports, so the command needs no argument.
  panel().UseItem(0);
  return 0;
}

}  // namespace

void IE_InstallGunServices() {
  IE_SetServHandler("GUNENGINE", servGunEngine);
  IE_SetServHandler("GUNS", servGuns);
  IE_SetServHandler("ROCKETS", servRockets);
  IE_SetServHandler("USESLOT", servUseSlot);
}
