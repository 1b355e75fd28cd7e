// Small contracts shared by render objects, their subsets, buffers, shaders
// and render units.
#pragma once

#include <string>

#include "core/EngineObject.h"

// An object that can make a copy of itself for another owner (nil when the
// copy needs none); the copy is handed out as the new object's IEngineObject.
class ICopyInterface : public virtual IEngineObject {
 public:
  virtual void CreateCopy(IEngineObject* owner, IEngineObject*& copy) = 0;
};

// The name of a render object or a render unit.
class INameInterface : public virtual IEngineObject {
 public:
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
};
