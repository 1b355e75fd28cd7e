// The model builders' view of the Lua mesh table: an entry's model name and
// folder, its sub-object names, and the bounding-sphere debug switch.
#pragma once

#include <cstdint>
#include <string>

class TBaseGameObject;

// The entry of a mesh id under the tree's "mesh" node: the child of exactly
// that name; when there is none, the scripts' updateMeshToEngine is run once
// with the id and the node searched again. nil when it is still missing.
TBaseGameObject* MeshTableLookup(TBaseGameObject* table, const std::string& id);
// The same on the "mesh" node under "_G"; nil without one.
TBaseGameObject* FindGameMesh(const std::string& id);

class LuaAdapterClass {
 public:
  // Looks the entry up only when the id differs from the current one.
  void SetMesh(const std::string& id);
  const std::string& GetMeshId() const { return meshId_; }
  TBaseGameObject* GetMesh() const;  // the current entry; nil when missing or gone
  // The entry's "name" and "path"; "" without an entry or the value.
  std::string GetMeshName() const;
  std::string GetMeshPath() const;
  void FirstSubObject(int32_t& index) const { index = 1; }  // Lua arrays count from 1
  // The name at the index of the entry's Lua list zksubobjects, then the
  // next index; false past its end or without the list.
  bool NextSubObject(int32_t& index, std::string& name) const;
  bool GetShowBSpheres() const;  // the settings' "showBSpheres" is "1"

 private:
  std::string value(const std::string& key) const;

  std::string meshId_;
  uint32_t meshHandle_ = 0;  // the entry's handle, so a deleted entry is not read
};

extern LuaAdapterClass* gLuaAdapter;

// Makes gLuaAdapter; it lives until the process ends.
void CM_InstallLuaAdapter();
