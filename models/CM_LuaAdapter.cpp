#include "models/CM_LuaAdapter.h"

#include <set>

#include "core/Conversions.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ge_global.h"
#include "core/ge_ini.h"
#include "core/ge_root.h"

LuaAdapterClass* gLuaAdapter = nullptr;

TBaseGameObject* MeshTableLookup(TBaseGameObject* table, const std::string& id) {
  if (!table) return nullptr;
  // The plain search: a table class that looks up through here may override FindChild.
  if (TBaseGameObject* entry = table->TBaseGameObject::FindChild(id)) return entry;
  // While the scripts build an id, their own look-ups of it (a table that
  // looks up through here) only search, or each would ask again.
  static std::set<std::string> building;
  if (!gLuaMachine || building.count(id)) return nullptr;
  building.insert(id);
  struct Built {
    const std::string& id;
    ~Built() { building.erase(id); }
  } built{id};
  // The id goes in as a literal, whatever it holds.
  script_GetString("updateMeshToEngine(" + LuaQuote(id) + ")");
  return table->TBaseGameObject::FindChild(id);
}

TBaseGameObject* FindGameMesh(const std::string& id) {
  return MeshTableLookup(gGlobalObjects ? gGlobalObjects->FindChild("mesh") : nullptr, id);
}

void LuaAdapterClass::SetMesh(const std::string& id) {
  if (id == meshId_) return;
  TBaseGameObject* entry = FindGameMesh(id);
  meshHandle_ = entry ? entry->Handle() : 0;
  meshId_ = id;
}

TBaseGameObject* LuaAdapterClass::GetMesh() const {
  TBaseGameObject* entry = dynamic_cast<TBaseGameObject*>(TEngineObject::FromHandle(meshHandle_));
  return entry && !entry->IsDeleted() ? entry : nullptr;
}

std::string LuaAdapterClass::value(const std::string& key) const {
  TBaseGameObject* entry = GetMesh();
  TBaseGameObject* child = entry ? entry->FindChild(key) : nullptr;
  return child ? child->stringValue() : std::string();
}

std::string LuaAdapterClass::GetMeshName() const {
  return value("name");
}

std::string LuaAdapterClass::GetMeshPath() const {
  return value("path");
}

bool LuaAdapterClass::NextSubObject(int32_t& index, std::string& name) const {
  const std::string list = "mesh[" + LuaQuote(meshId_) + "].zksubobjects";
  const std::string lengthExpression = "length(" + list + ")";
  const std::string count = script_GetString(lengthExpression);
  if (count.empty()) return false;
  if (zks2i(count, lengthExpression) < index) return false;
  name = script_GetString(list + "[" + IntToText(index) + "]");
  ++index;
  return true;
}

bool LuaAdapterClass::GetShowBSpheres() const {
  TBaseGameObject* option = gGameIniTable ? gGameIniTable->FindChild("showBSpheres") : nullptr;
  return option && option->stringValue() == "1";
}

void CM_InstallLuaAdapter() {
  static LuaAdapterClass adapter;
  gLuaAdapter = &adapter;
}
