// The space environment of the current planet system: the render unit
// "Environment" built from the planet system's model, drawn first around the
// camera (sky, stars, suns, planets; its dust and lens flares hang under the
// render root), and the routines that reach it through the planet system.
#pragma once

#include <string>

#include "core/SystemScript.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"

class CMTreeClass;
class PlanetClass;
class TRenderObject;

// What the star field, planets and dust ask of their environment.
class IEnvironment {
 public:
  virtual std::string GetSkyLuaMeshName() = 0;  // the sky's key in the Lua mesh table; "" is fatal

 protected:
  ~IEnvironment() = default;
};

class TEnvironmentClass : public TBaseRenderUnit, public IEnvironment {
 public:
  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<TEnvironmentClass>; }
  void Free() override;

  // Builds the sky, stars, dust, suns and flares from the planet system's model.
  void LoadEnvironment(const std::string& name);
  bool GetCM(CMTreeClass*& tree) const;  // false and nil before loading
  // A planet for the game object of that name, built and added as a child.
  bool AddPlanet(const std::string& luaName, PlanetClass*& planet);
  std::string GetSkyLuaMeshName() override;
  IEnvironment* GetEnvironmentInterface() { return this; }

  // Drawn with the eye at the origin; afterwards the depth buffer is cleared
  // so the scene of group 0 goes over it.
  void RenderSelf() override;
  void RestoreRenderStates() override;
  void RenderInList(int16_t group, int32_t pass) override;
  RenderWalk GetRenderWalk() const override { return RenderWalk::Own; }

  TEnvironmentSet& Set() { return set_; }             // the live record
  TBaseRenderUnit* GetDust() const { return dust_; }  // the dust unit, nil when none
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

 private:
  void setCameraTransforms(bool eyeAtOrigin);
  void loadSuns(const std::string& name);

  CMTreeClass* envCM_ = nullptr;  // the model cache's
  TEnvironmentSet set_;
  TBaseRenderUnit* dust_ = nullptr;  // a child of the render root
};

// The current planet system's environment. The planet system's side installs
// the getter (it sets the unit's render group, as the planet system's
// GetEnvironment does); until then there is none.
extern bool (*WE_GetCurrentEnvironment)(TEnvironmentClass*& environment);

// The environment unit; false and nil without one.
bool WE_GetEnvironment(TEnvironmentClass*& environment);
// The environment's live record; false and nil without one.
bool WE_GetEnvironmentSet(TEnvironmentSet*& set);

// Shows or hides the current environment's dust; without an environment
// nothing happens.
void RE_SetDustVisible(bool visible);
bool RE_IsDustVisible();  // false without an environment
// The switch as the core's scripts reach it; the start-up installs it.
IDustSwitch* WE_DustSwitch();

// The star fields' seed for the next environment; 0 takes one from the clock.
extern uint32_t gStarSeed;

// Loads a render object's fog from the table `key` of the sky's mesh entry.
void WE_LoadObjectFog(TRenderObject* ro, const std::string& skyMeshName, const std::string& key);

// Installs the render root's environment hooks (RE_GetEnvironment,
// RE_GetEnvironmentSet, RE_GetEnvironmentSun, RE_GetSkyLuaMeshName) over the
// current environment, and the environment's unit classes.
void WE_InstallEnvironment();
