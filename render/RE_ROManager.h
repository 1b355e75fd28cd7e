// Registry of named render objects: a loaded model keeps one so that each of
// its objects becomes a render object once and is shared by every asker.
#pragma once

#include <string>
#include <vector>

#include "core/EngineObject.h"

class TRenderObject;

class ROManagerDataClass : public TEngineObject {
 public:
  ROManagerDataClass(const std::string& name, TRenderObject* renderObject) : name(name), renderObject(renderObject) {}

  std::string name;
  TRenderObject* renderObject;  // not owned
};

// The registry neither owns its render objects nor ever removes an entry.
class ROManagerClass {
 public:
  ROManagerClass() = default;
  ~ROManagerClass();  // frees the entries, never the render objects
  ROManagerClass(const ROManagerClass&) = delete;
  ROManagerClass& operator=(const ROManagerClass&) = delete;

  void AddRO(const std::string& name, TRenderObject* renderObject);  // no search for an equal name
  // The first entry added under that name, ignoring case.
  bool FindRO(const std::string& name, TRenderObject*& renderObject) const;
  size_t Count() const { return entries_.size(); }

 private:
  std::vector<ROManagerDataClass*> entries_;
};

// Drops the link `held` when it refers to the same engine object as `object`
// (a subscriber told that `object` no longer exists). Returns whether it did.
template <typename Interface>
bool RE_ClearIfSameObject(IEngineObject* object, Interface*& held) {
  IEngineObject* link = held;
  if (!ClearIfSameObject(object, link)) return false;
  held = nullptr;
  return true;
}
