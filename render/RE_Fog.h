// Object fog: a render unit's or render object's own Direct3D fog, kept as
// named entries of its owner's render-state lists so that it is switched on
// just before the owner is drawn and off after it. The world makes the fog
// objects; render units and render objects ask for theirs through a factory
// the world installs (without one they have no fog).
#pragma once

#include <string>

#include "core/EngineObject.h"

class IRenderStatesInterface;
class TBaseRenderUnit;

class IFogOperationsInterface : public virtual IEngineObject {
 public:
  virtual void ApplyFog() = 0;      // the fog's entries in the set-before list, its switch-off in the restore list
  virtual void RemoveFog() = 0;     // the fog's entries out of both lists
  virtual void CycleFogMode() = 0;  // none, linear, exponential, squared exponential, none...
  virtual void AddFogDensity(float delta) = 0;
  virtual void AddFogEnd(float delta) = 0;
  // From the table `key` of the Lua mesh entry `meshName`.
  virtual void FogLoadFromLua(const std::string& meshName, const std::string& key) = 0;
  virtual void LogFog() = 0;  // one line to "log.txt"
};

using TRenderUnitFogFactory = IFogOperationsInterface* (*)(IRenderStatesInterface* states, TBaseRenderUnit* owner);
void RE_SetRenderUnitFogFactory(TRenderUnitFogFactory factory);
TRenderUnitFogFactory RE_GetRenderUnitFogFactory();
