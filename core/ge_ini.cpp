/*
 * Builds a fixed set of typed parameter nodes, fills them from the settings file through the Lua
 * state, and writes them back on request. Loading walks the nodes, not the file, so a key without
 * a node is never looked at, and a node without a key is logged and left as it was. Command-line
 * values go on top after their old texts are kept, and saving puts those texts back first. Code
 * that reads a setting repeatedly goes through TIniSetting, which keeps the node it found and its
 * integer cast under the list's change stamp.
 */
#include "core/ge_ini.h"

#include "core/Conversions.h"
#include "core/DataFile.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VarList.h"
#include "core/ge_param.h"

tGameIniTable* gGameIniTable = nullptr;

void tGameIniTable::Create(const std::string& name, TBaseGameObject* parent) {
  TBaseGameObjectList::Create(name, parent);
  makeChildren();
}

void tGameIniTable::CreateCached() {
  TBaseGameObjectList::CreateCached();
  makeChildren();
}

void tGameIniTable::makeChildren() {
  // Sets the value even when no default is given, whereas `integer` leaves a new node at the value
  // its constructor gave it.
  auto text = [this](const char* key, const char* value = "") {
    CreateChild<TGameObjectStringParam>(key, this)->setValue(value);
  };
  auto integer = [this](const char* key) { CreateChild<TGameObjectIntParam>(key, this); };
  text("defaultInterface");
  text("curPlayerProfile");
  integer("turretsEnabled");
  text("playerProfile");
  text("defPlayerProfile");
  integer("showSubtitles");
  integer("cutSceneDebug");
  text("showBSpheres");
  text("startLocation", "system_talestra_core");
  for (const char* key :
       {"godmode", "loadGlobalObjects", "useCollision", "poorfx", "detailSoundLog", "maxstars", "maxbigstars"})
    integer(key);
  text("win_caption");
  integer("sound");
  integer("profile");
  for (const char* key : {"cam_from", "cam_to", "cam_ori"}) CreateChild<TGameObjectVectorParam>(key, this);
  for (const char* key : {"cam_fov", "cam_angle", "fps", "con_h", "sensitivity", "filter", "dx", "dy",
                          "hardware_acceleration", "debugkeys", "xmode"})
    integer(key);
  text("path_data");
  text("spts");
  integer("sound_log");
  integer("nozzlesEnable");
  CreateChild<TGameObjectSubParam>("jSensitivity", this);
  integer("controllerInversion");
  integer("joystick");
}

void tGameIniTable::Load() {
  if (const std::string fault = DataFileFault(kFileName, true); !fault.empty()) {
    ReportDamagedDataFile(kFileName, fault);
    return;
  }
  // Cleared first so that a second load does not report the keys of an earlier one;
  // readPresentKeys fills it again.
  wrongValues_.clear();
  LoadFromFile(kFileName);
  if (!wrongValues_.empty()) ReportDamagedDataFile(kFileName, "a value of the wrong kind for " + wrongValues_);
}

namespace {

// A number setting given a text that is no number would stop the game on
// its key; the file is at fault, not the key.
bool rightKind(TBaseGameObject* setting, const std::string& text) {
  // Only receive the parsed results; the answer is whether parsing succeeded. Kinds other than
  // these two, such as strings and vectors, pass unchecked.
  double real = 0.0;
  int32_t whole = 0;
  if (dynamic_cast<TGameObjectIntParam*>(setting)) return TryTextToInt(text, whole);
  if (dynamic_cast<TGameObjectSubParam*>(setting)) return TryTextToFloat(text, real);
  return true;
}

}  // namespace

void tGameIniTable::UpdateToEngine(const std::string& luaName) {
  readPresentKeys(this, luaName);
}

void tGameIniTable::readPresentKeys(TBaseGameObject* node, const std::string& luaName) {
  int32_t cursor = 0;
  TBaseGameObject* child = nullptr;
  node->IterStart(cursor);
  while (node->IterNext(cursor, child)) {
    std::string childName = ChildLuaName(luaName, child->Name());
    // A link saved unlinked has no key either, and reads back unlinked.
    if (script_GetString("type(" + childName + ")") == "nil" && !dynamic_cast<TGameObjectLinkParam*>(child)) {
      WriteLog("tGameIniTable: " + std::string(kFileName) + " holds no " + childName + ", " + child->GetDebugPath() +
               " keeps its value");
      continue;
    }
    std::string text;
    // Only plain containers are walked here. A parameter that has a child list of its own is read
    // whole by its own UpdateToEngine.
    if (child->HasChildList() && !dynamic_cast<TGameObjectBaseParam*>(child)) {
      readPresentKeys(child, childName);
    } else if (script_GetValue(childName, text) && !rightKind(child, text)) {
      wrongValues_ += (wrongValues_.empty() ? "" : ", ") + child->Name() + " (" + LuaQuote(text.substr(0, 40)) + ")";
    } else {
      child->UpdateToEngine(childName);
    }
  }
}

void tGameIniTable::ApplyCommandLine(const std::vector<std::string>& arguments) {
  // Steps by pairs: with three arguments only 0 and 1 are used, as 2 has no value after it.
  for (size_t name = 0; name + 1 < arguments.size(); name += 2) {
    if (overrides_.size() == kMaxOverrides) {
      WriteLog("tGameIniTable.ApplyCommandLine: only " + std::to_string(kMaxOverrides) +
               " pairs are applied; ignored from " + arguments[name]);
      return;
    }
    TBaseGameObject* parameter = GetObj(arguments[name]);
    if (!parameter) return;
    // The old text must be taken before stringUpdate replaces it, or Save would write the override
    // to the file.
    overrides_.push_back({arguments[name], parameter->stringValue()});
    parameter->stringUpdate(arguments[name + 1]);
  }
}

void tGameIniTable::Save() {
  if (!gIniVars || gIniVars->GetInt("autoSaveIni") != 1) return;
  // This changes the live nodes, so the overrides are no longer in force once Save has run.
  for (const Override& override : overrides_) GetObj(override.name)->stringUpdate(override.savedText);
  SaveToFile(kFileName);
}

std::string tGameIniTable::Text(const std::string& name) {
  // FindChild, not GetObj, so an unknown name gives an empty text instead of a fatal error.
  TBaseGameObject* parameter = FindChild(name);
  return parameter ? parameter->stringValue() : std::string();
}

TBaseGameObject* TIniSetting::Node() {
  return gGameIniTable ? gGameIniTable->FindChildKept(name_, kept_) : nullptr;
}

TGameObjectIntParam* TIniSetting::IntParam() {
  if (!gGameIniTable) return nullptr;
  // Must run before the stamps are compared, since the lookup is what refreshes `kept_`.
  TBaseGameObject* node = Node();
  // The same kept stamp is the same node; stamp 0 keeps nothing.
  if (kept_.stamp == 0 || kept_.stamp != castStamp_) {
    // A null result is kept too, so a setting of another kind is not cast again until the list
    // changes.
    integer_ = dynamic_cast<TGameObjectIntParam*>(node);
    castStamp_ = kept_.stamp;
  }
  return integer_;
}

int32_t TIniSetting::Int(int32_t fallback) {
  // An integer's text reads back as its value; any other node is read as text.
  if (TGameObjectIntParam* integer = IntParam()) return integer->Value();
  TBaseGameObject* node = Node();
  int32_t value = fallback;
  return node && TryTextToInt(node->stringValue(), value) ? value : fallback;
}

bool TIniSetting::TextIs(int32_t value) {
  if (TGameObjectIntParam* integer = IntParam()) return integer->Value() == value;
  TBaseGameObject* node = Node();
  // Compares texts, not numbers: a string setting "01" does not match 1, and a missing setting
  // matches nothing, not even 0.
  return node && node->stringValue() == IntToText(value);
}
