#include "game/ge_Profiles.h"

#include <cstdio>
#include <vector>

#include "core/Conversions.h"
#include "core/DataFile.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/MatrixClasses.h"
#include "core/Paths.h"
#include "core/ScriptFunctions.h"
#include "core/ge_ini.h"
#include "core/ge_root.h"
#include "game/ge_Item.h"
#include "game/ge_Player.h"
#include "game/ge_Statistics.h"
#include "platform/PL_Files.h"
#include "render/RE_BaseRenderUnit.h"

TPlayerSettings* gPlayerSettings = nullptr;

namespace {

const char* const kDefaultProfile = "default";

void setIniText(const std::string& name, const std::string& value) {
  gGameIniTable->GetObj(name)->stringUpdate(value);
}

// A profile or save name from outside may name no folder but its own: an
// "errlog.txt" line and false for any other.
bool plainName(const std::string& name, const std::string& who, const std::string& what) {
  if (IsPlainFolderName(name)) return true;
  ReportError(who + " error: " + what + " " + LuaQuote(name) + " names no folder; nothing done", "");
  return false;
}

void refuseDefaultProfile() {
  ReportError(
      "TPlayer.saveProfile error: сохранять дефолтный профиль игрока НЕЛЬЗЯ!!!!! и сейвы туда записывать НЕЛЬЗЯ!!!",
      "mhl");
}

// The profile every save and load goes to, when it can take files.
bool writableProfile(const std::string& who, std::string& profile) {
  profile = gGameIniTable->Text("curPlayerProfile");
  if (profile == kDefaultProfile) {
    refuseDefaultProfile();
    return false;
  }
  return plainName(profile, who, "profile");
}

std::string saveFolder(const std::string& profile, const std::string& id) {
  return ProfileFolder(profile) + "/save/" + id;
}

TSavedGame* saveEntry(const std::string& id) {
  auto* entry = dynamic_cast<TSavedGame*>(gPlayerSettings->Saves()->FindChild(id));
  return entry ? entry : CreateChild<TSavedGame>(id, gPlayerSettings->Saves());
}

template <typename Keep>
void moveChildren(TBaseGameObject* from, TBaseGameObject* to, Keep&& keep) {
  std::vector<TBaseGameObject*> moving;
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  from->IterStart(cursor);
  while (from->IterNext(cursor, child))
    if (keep(child)) moving.push_back(child);
  for (TBaseGameObject* node : moving) node->SetParent(to);
}

// The ship comes back where it flew: its placement becomes the text form of
// its matrix, which places a ship anywhere, instead of the helper it was
// first made on.
void keepShipPlace(TGameObject* ship) {
  TBaseRenderUnit* unit = ship->GetBRU();
  if (!unit) return;
  MatrixClass placed;
  placed.SetMatrix(unit->WorldMatrix());
  TStringStream stream;
  placed.SaveToString(stream);
  for (const char* placement : {"max_name", "location_hex", "parent_ship_name", "helper_name"})
    if (TBaseGameObject* child = ship->FindChild(placement)) child->stringUpdate("");
  if (TBaseGameObject* position = ship->FindChild("position")) position->stringUpdate(stream.text);
}

// A save's files in the order a load reads them; those that may be missing
// (a save made before the player had a ship holds no "pship.lua").
struct SaveFile {
  const char* name;
  bool mayBeMissing;
};
constexpr SaveFile kSaveFiles[] = {
    {"info.lua", true}, {"player.lua", false}, {"pship.lua", true}, {"items.lua", false}};

// Why the save cannot be loaded, "" when every file reads: checked before
// the running game or the menu is touched.
std::string saveFault(const std::string& folder) {
  for (const SaveFile& file : kSaveFiles) {
    const std::string fault = DataFileFault(folder + "/" + file.name, file.mayBeMissing);
    if (!fault.empty()) return std::string(file.name) + ": " + fault;
  }
  const int format = DataFileFormat(folder + "/player.lua");
  if (format > kSaveFormat) return "it was written by a newer build of the game";
  // A save written before the demo's mission kept its state (the player's
  // "missionTime" came with it) is read wrong by the chapter.
  if (format < 2 && !DataFileHolds(folder + "/player.lua", "missionTime"))
    return "it is too old for this build of the game";
  return "";
}

// A save that does not load is told on screen; the game stays as it was.
void reportDamagedSave(const std::string& id, const std::string& fault) {
  const std::string text = "the save " + id + " is damaged: " + fault;
  ReportError("TPlayer.loadGame error: " + text, "");
  gLuaMachine->RunCommand("showSaveFault(" + LuaQuote(text) + ")");
}

// "2026-12-17 23:05" of a packed file time, "" for none.
std::string savedTimeText(int32_t age) {
  if (age == -1) return "";
  const auto field = [age](int shift, int bits) { return (uint32_t(age) >> shift) & ((1u << bits) - 1); };
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u", 1980 + field(25, 7), field(21, 4), field(16, 5),
                field(11, 5), field(5, 6));
  return text;
}

TBaseGameObject* makeTmpItems() {
  return CreateChild<TBaseGameObjectList>("tmpItems", gGlobalObjects);
}

}  // namespace

std::string ProfileFolder(const std::string& name) {
  return gProfilesPath + name;
}

// --- TSavedGame ---

void TSavedGame::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  name_ = CreateChild<TGameObjectStringParam>("name", this);
  CreateChild<TGameObjectIntParam>("mission", this);
  CreateChild<TGameObjectIntParam>("intermission", this);
  missionDescription_ = CreateChild<TGameObjectStringParam>("missionDescription", this);
  missionName_ = CreateChild<TGameObjectStringParam>("missionName", this);
  missionId_ = CreateChild<TGameObjectStringParam>("missionId", this);
}

// --- TPlayerSettings ---

void TPlayerSettings::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  curSave_ = CreateChild<TGameObjectStringParam>("curSave", this);
  numberSaves_ = CreateChild<TGameObjectIntParam>("numberSaves", this);
  saves_ = CreateChild<TBaseGameObjectList>("saves", this);
  saves_->SetChildClass("TSavedGame");
  profiles_ = CreateChild<TBaseGameObjectList>("profiles", this);
  profiles_->SetChildClass("TGameObjectStringParam");
  CreateChild<TBaseGameObjectList>("userData", this);
  newSaveData_ = CreateChild<TSavedGame>("newSaveData", this);
  playerName_ = CreateChild<TGameObjectStringParam>("PlayerName", this);
}

void TPlayerSettings::RenewSaveData() {
  newSaveData_->Delete();
  newSaveData_ = CreateChild<TSavedGame>("newSaveData", this);
}

int TPlayerSettings::Execute(lua_State* state) {
  const std::string action = ScriptArgCount(state) >= 2 ? ScriptArgText(state, 2) : std::string();
  if (action == "updateProfileNames")
    updateProfileNames();
  else if (action == "updateSaveNames")
    updateSaveNames(gGameIniTable->Text("playerProfile"));
  else
    ReportError("TPlayerSettings.Execute error: action- \"" + action + "\" не используется", "mhl");
  return 0;
}

void TPlayerSettings::updateProfileNames() {
  profiles_->DeleteChildren();
  for (const platform::FolderEntry& entry : platform::ListFolder(gProfilesPath + "*.*"))
    if (entry.isFolder && entry.name.find('.') == std::string::npos)
      CreateChild<TGameObjectStringParam>(entry.name, profiles_)->setValue(entry.name);
}

void TPlayerSettings::updateSaveNames(const std::string& profile) {
  saves_->DeleteChildren();
  if (!plainName(profile, "TPlayerSettings.updateSaveNames", "profile")) return;
  const std::string folder = ProfileFolder(profile) + "/save/";
  for (const platform::FolderEntry& entry : platform::ListFolder(folder + "save*")) {
    if (!entry.isFolder || entry.name.find('.') != std::string::npos) continue;
    const std::string info = folder + entry.name + "/info.lua";
    auto* save = CreateChild<TSavedGame>(entry.name, saves_);
    save->LoadFromFile(info);
    // When it was saved, for the Load list (not kept in the files).
    auto* savedAt = dynamic_cast<TGameObjectStringParam*>(save->FindChild("savedAt"));
    if (!savedAt) savedAt = CreateChild<TGameObjectStringParam>("savedAt", save);
    savedAt->setValue(savedTimeText(platform::FileAge(info)));
  }
}

// --- the player's profiles ---

void TPlayer::loadDefProfile() {
  loadProfile(gGameIniTable->Text("defPlayerProfile"));
}

void TPlayer::loadProfile(const std::string& requested) {
  setIniText("curPlayerProfile", requested);
  gPlayerSettings->updateProfileNames();
  const bool listed = !requested.empty() && gPlayerSettings->Profiles()->FindChild(requested);
  const std::string name = listed ? requested : kDefaultProfile;
  setIniText("curPlayerProfile", name);
  gPlayerSettings->Saves()->DeleteChildren();
  const std::string settings = ProfileFolder(name) + "/settings.lua";
  if (const std::string fault = DataFileFault(settings, true); !fault.empty()) {
    ReportDamagedDataFile(settings, fault);
    return;
  }
  gPlayerSettings->LoadFromFile(settings);
}

void TPlayer::saveProfile(const std::string& name) {
  if (name == kDefaultProfile) {
    refuseDefaultProfile();
    return;
  }
  if (!plainName(name, "TPlayer.saveProfile", "profile")) return;
  setIniText("curPlayerProfile", name);
  platform::CreateDirectories(ProfileFolder(name) + "/save");
  gPlayerSettings->SaveToFile(ProfileFolder(name) + "/settings.lua");
}

void TPlayer::delProfile(const std::string& name) {
  if (!plainName(name, "TPlayer.delProfile", "profile")) return;
  if (name == kDefaultProfile) {
    ReportError("TPlayer.delProfile error: the profile \"default\" is never deleted", "");
    return;
  }
  for (const std::string& folder : {ProfileFolder(name) + "/save", ProfileFolder(name)})
    if (platform::DirectoryExists(folder)) deleteDir(folder);
}

void TPlayer::newProfile(const std::string& profileName, const std::string& playerName) {
  if (profileName == kDefaultProfile) {
    refuseDefaultProfile();
    return;
  }
  if (!plainName(profileName, "TPlayer.newProfile", "profile")) return;
  loadProfile(kDefaultProfile);
  gPlayerSettings->Saves()->DeleteChildren();
  gPlayerSettings->NumberSaves()->setValue(0);
  gPlayerSettings->PlayerName()->setValue(playerName);
  saveProfile(profileName);
  gLuaMachine->RunCommand("saveGameAdv(\"main\",nil,nil)");
}

// The count passes over saves already there, so a profile begun again (New
// Game) or one whose settings were lost keeps its earlier saves.
std::string TPlayer::getNewSaveId() {
  const std::string profile = gGameIniTable->Text("curPlayerProfile");
  TGameObjectIntParam* count = gPlayerSettings->NumberSaves();
  if (IsPlainFolderName(profile))
    while (platform::DirectoryExists(saveFolder(profile, "save_" + IntToText(count->Value())))) count->Inc();
  return "save_" + IntToText(count->Value());
}

// --- saved games ---

std::string TPlayer::saveGame(const std::string& id) {
  std::string profile;
  if (!writableProfile("TPlayer.saveGame", profile) || !plainName(id, "TPlayer.saveGame", "save")) return "";
  TGameObject* ship = GetShip();
  // A lost ship saved as the current game would fail the mission at every
  // Continue.
  if (ship && ship->IsDestroyed()->Value() != 0) {
    ReportError("TPlayer.saveGame error: the player's ship is destroyed; the lost game is not saved", "");
    return "";
  }
  if (ship) setPShipRegime("TPlayerShipBaseRegime");
  gObjsNum_->stringUpdate(script_GetString("getUniqId()"));
  gPlayerSettings->Profiles()->DeleteChildren();
  gPlayerSettings->NumberSaves()->Inc();
  gPlayerSettings->CurSave()->setValue(id);
  const std::string folder = saveFolder(profile, id);
  platform::CreateDirectories(folder);
  TSavedGame* entry = saveEntry(id);
  gPlayerSettings->NewSaveData()->CopyTo(entry);
  gPlayerSettings->RenewSaveData();
  if (entry->NameText()->Value().empty()) entry->NameText()->setValue("непоименованный сейв с идентификатором " + id);
  int32_t cursor = 0;
  TBaseGameObject* loaded = nullptr;
  LoadedLocations()->IterStart(cursor);
  while (LoadedLocations()->IterNext(cursor, loaded)) {
    TBaseGameObject* location = gGlobalObjects->GetObj("scene")
                                    ->GetObj(Subsystem()->Value())
                                    ->GetObj("locations")
                                    ->GetObj(loaded->stringValue());
    if (!location) continue;
    const std::string missionName = location->GetObj("name")->stringValue();
    const std::string description = location->GetObj("description")->stringValue();
    if (!missionName.empty()) entry->MissionName()->setValue(missionName);
    if (!description.empty()) entry->MissionDescription()->setValue(description);
    entry->MissionId()->setValue(location->Name());
  }
  // The save ends the items' use, the cockpit's too: the view and the flag
  // go out together, so a load does not find the flag on outside the cockpit.
  if (IsCockpitMode()->Value() != 0) CockpitOff();
  SaveToFile(folder + "/player.lua");
  if (ship) {
    stopUsingItems();
    keepShipPlace(ship);
    ship->SaveToFile(folder + "/pship.lua");
  }
  TBaseGameObject* items = ItemsTable();
  TBaseGameObject* tmpItems = makeTmpItems();
  moveChildren(items, tmpItems, [ship](TBaseGameObject* node) {
    auto* item = dynamic_cast<TGameItem*>(node);
    TGameObject* owner = item ? item->ParentShip() : nullptr;
    return !owner || owner == ship;
  });
  tmpItems->SaveToFile(folder + "/items.lua");
  moveChildren(tmpItems, items, [](TBaseGameObject*) { return true; });
  tmpItems->Delete();
  entry->SaveToFile(folder + "/info.lua");
  saveProfile(gGameIniTable->Text("curPlayerProfile"));
  return gPlayerSettings->CurSave()->Value();
}

void TPlayer::loadGame(const std::string& id) {
  const std::string profile = gGameIniTable->Text("curPlayerProfile");
  if (!plainName(profile, "TPlayer.loadGame", "profile") || !plainName(id, "TPlayer.loadGame", "save")) return;
  const std::string folder = saveFolder(profile, id);
  if (const std::string fault = saveFault(folder); !fault.empty()) {
    reportDamagedSave(id, fault);
    return;
  }
  // The running game ends only now that the save is known to load.
  gLuaMachine->RunCommand("if beforeLoadGame ~= nil then beforeLoadGame() end");
  saveEntry(id)->LoadFromFile(folder + "/info.lua");
  objectives_->Clear();
  LoadedLocations()->DeleteChildren();
  LoadFromFile(folder + "/player.lua");
  shipFromSave_ = true;
  gLuaMachine->RunCommand("service.objcount=" + IntToText(gObjsNum_->Value()));
  UpdateToScript("player");
  gLuaMachine->RunCommand("loadPlayershipToLua(" + LuaQuote(folder + "/pship.lua") + ")");
  TBaseGameObject* items = ItemsTable();
  items->DeleteChildren();
  TBaseGameObject* tmpItems = makeTmpItems();
  tmpItems->LoadFromFile(folder + "/items.lua");
  moveChildren(tmpItems, items, [](TBaseGameObject*) { return true; });
  tmpItems->Delete();
  // A save without a location (New Game's, taken before its chapter
  // loaded) starts the chapter.
  if (LoadedLocations()->GetChildCount() == 0)
    gLuaMachine->RunCommand("startSavedChapter(" + LuaQuote(CurPartId()->Value()) + ")");
  else
    gLuaMachine->RunCommand("loadSavedScene(" + LuaQuote(Subsystem()->Value()) + ",\"\")");
}

void TPlayer::fastSave() {
  if (!GetShip()) return;
  setPShipRegime("TPlayerShipBaseRegime");
  stopUsingItems();
  GetShip()->UpdateToScript("playership");
}

void RegisterProfileClasses() {
  RegisterGameObjectClass<TSavedGame>("TSavedGame");
  RegisterGameObjectClass<TPlayerSettings>("TPlayerSettings");
}
