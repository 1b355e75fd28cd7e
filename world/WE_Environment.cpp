/*
 * Builds a sky from a model tree and answers questions about the current one. LoadEnvironment
 * finds the sky object, fills the environment set from it, then creates stars, dust, suns and lens
 * flares. Stars, suns and planets are children of the environment, while dust and flares are added
 * to the engine. When drawn, the unit switches the camera transforms for the sky and later
 * switches them back. The free functions and the hooks set by WE_InstallEnvironment reach the
 * current environment through WE_GetCurrentEnvironment.
 */
#include "world/WE_Environment.h"

#include <algorithm>
#include <cctype>

#include "camera/CE_Camera.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "models/CM_TreeManager.h"
#include "render/RE_Fog.h"
#include "render/RE_RenderObject.h"
#include "world/WE_Dust.h"
#include "world/WE_Lensflare.h"
#include "world/WE_Planet.h"
#include "world/WE_Stars.h"
#include "world/WE_Suns.h"

namespace {

constexpr float kEnvironmentNearPlane = 3.0f;
constexpr float kEnvironmentFarPlane = 150000.0f;

bool noCurrentEnvironment(TEnvironmentClass*& environment) {
  environment = nullptr;
  return false;
}

std::string upperCase(std::string text) {
  // The parameter is unsigned because toupper is undefined for negative values, which a plain char
  // can hold for non-ASCII letters.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

// Starts with a function that finds nothing, so lookups made before a real one is set fail cleanly
// instead of calling through null.
bool (*WE_GetCurrentEnvironment)(TEnvironmentClass*& environment) = noCurrentEnvironment;
uint32_t gStarSeed = 0;

void TEnvironmentClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(BRU_BLEND);
  envCM_ = nullptr;
  set_ = TEnvironmentSet{};
  dust_ = nullptr;
  SetRenderGroup(1);
}

void TEnvironmentClass::Free() {
  // The set holds plain pointers to the suns, so it is emptied before the base class takes the
  // unit down.
  set_ = TEnvironmentSet{};
  dust_ = nullptr;
  TBaseRenderUnit::Free();
}

void TEnvironmentClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // The engine holds the dust, so it can go before the environment does; the visibility functions
  // then act as if there were no dust.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && dust_ && sender == static_cast<IEngineObject*>(dust_)) dust_ = nullptr;
  TBaseRenderUnit::Message(sender, msg, param);
}

// Without a sky object the error is reported and loading stops there: the tree and bitmap paths
// stay set, but no stars, dust or suns are made.
void TEnvironmentClass::LoadEnvironment(const std::string& name) {
  set_.EnvFileName = name;
  const size_t slash = name.find_last_of("/\\");
  // A name such as "maps/a.x" gives "maps/environment/sky.bmp"; a name without a slash leaves the
  // bitmap paths empty.
  if (slash != std::string::npos) {
    const std::string folder = name.substr(0, slash + 1) + "environment/";
    set_.SkyBmp = folder + "sky.bmp";
    set_.Cap1Bmp = folder + "cap1.bmp";
    set_.Cap2Bmp = folder + "cap2.bmp";
  }
  envCM_ = gCMTreeManager->GetCMTree(name);
  GeomObjStruct* sky = nullptr;
  // The first match wins, and upper-casing makes the test ignore case.
  for (GeomObjStruct& object : envCM_->geomObjects)
    if (upperCase(object.names.name).find("SKY:") != std::string::npos) {
      sky = &object;
      break;
    }
  if (!sky) {
    ReportError("TEnvironmentClass.LoadEnvironment: (" + name + ") pgeomobj=nil - sky sphere must have name \"sky:*\"",
                "mhl");
    return;
  }
  set_.SkyMatrix = sky->matrix;
  set_.SkyGeomobjName = lowerCase(sky->names.name);
  // Skips the four characters of "sky:" and keeps the case, so "Sky:Blue" gives "Blue". The dust
  // settings below are looked up by this name, so it has to be set first.
  set_.SkyLuaName = sky->names.name.size() > 4 ? sky->names.name.substr(4) : std::string();
  set_.SceneColorARGB = envCM_->GetSceneColor();
  set_.SceneColor = CMARGBToColour(set_.SceneColorARGB);
  auto* stars = TBaseRenderUnit::Create<TStarsClass>(this);
  stars->Build(envCM_, this, gStarSeed);
  AddChild(stars);
  if (gEngine) {
    auto* dust = TBaseRenderUnit::Create<DustClass>(gEngine);
    dust->SetSortOrder(0.9901f);
    dust->DustLoadFromLua(set_.SkyLuaName);
    gEngine->AddChild(dust);
    dust->SetEnvironment(this);
    dust_ = dust;
  }
  SortChildren();
  loadSuns(name);
  set_.SceneColor2 = set_.SceneColor;
  // Done after the children are added, so that they take this unit's render group too.
  SetRenderGroupTree(GetRenderGroup());
}

// Suns are stored in the order of the tree's lights, and that position is the index
// RE_GetEnvironmentSun takes. A sun gets a flare only if there is an engine, the tree has a
// bounding sphere named after the light plus "_mesh", and the scripts give its fx entry an id;
// otherwise the sun stands alone.
void TEnvironmentClass::loadSuns(const std::string&) {
  for (const CMLightStruct& light : envCM_->lights) {
    const std::string lightName = light.names.name;
    if (upperCase(lightName).find("SUNLIGHT_") == std::string::npos) continue;
    auto* sun = TBaseRenderUnit::Create<TSunsClass>(this);
    sun->Build(envCM_, lightName);
    set_.Suns.push_back(sun);
    AddChild(sun);
    BoundingSphereStruct* sphere = nullptr;
    if (!gEngine || !envCM_->GetBoundingSphere(lightName + "_mesh", sphere)) continue;
    if (script_GetString("fx[" + LuaQuote(lightName) + "].id").empty()) continue;
    auto* flare = TBaseRenderUnit::Create<LensflareClass>(gEngine);
    flare->LinkSubscriber(sun);
    flare->SetSun(sun);
    gEngine->AddChild(flare);
    flare->Build(*sphere, lightName, CMColourToARGB(&light.colour.r));
    flare->SetSortOrder(1000010.0f);
  }
}

bool TEnvironmentClass::GetCM(CMTreeClass*& tree) const {
  tree = envCM_;
  return tree != nullptr;
}

// Needs a loaded tree, otherwise it reports and returns false. A standard exception from the build
// is reported, but the planet is still added and the result is true, so true means added and not
// fully built.
bool TEnvironmentClass::AddPlanet(const std::string& luaName, PlanetClass*& planet) {
  planet = TBaseRenderUnit::Create<PlanetClass>(this);
  if (!envCM_) {
    ReportError("TEnvironmentClass.AddPlanet: EnvCM=nil", "mhl");
    return false;
  }
  try {
    planet->Build(envCM_, luaName, this);
  } catch (const std::exception&) {
    ReportError("TEnvironmentClass.AddPlanet: except: planet.Build(EnvCm,_LUAName)", "mhl");
  }
  AddChild(planet);
  SortChildren();
  SetRenderGroupTree(GetRenderGroup());
  return true;
}

std::string TEnvironmentClass::GetSkyLuaMeshName() {
  if (set_.SkyLuaName.empty())
    ReportError("TEnvironmentClass.GetSkyLuaMeshName: env.SkyLuaName=\"\" - possible async call", "mhl");
  return set_.SkyLuaName;
}

void TEnvironmentClass::setCameraTransforms(bool eyeAtOrigin) {
  // A camera of another class makes the cast yield null, and the transforms are then left as they
  // are.
  if (auto* camera = dynamic_cast<CameraClass*>(GetCamera()))
    camera->SetDeviceTransforms(eyeAtOrigin, nullptr, nullptr, kEnvironmentNearPlane, kEnvironmentFarPlane);
}

void TEnvironmentClass::RenderSelf() {
  SetRenderStates();
  setCameraTransforms(true);
}

void TEnvironmentClass::RestoreRenderStates() {
  setCameraTransforms(false);
  // Resets depth to the far value, so that the sky cannot hide what is drawn after it.
  if (gEngine) gEngine->ClearZBuffer(1.0f);
}

void TEnvironmentClass::RenderInList(int16_t group, int32_t pass) {
  // Queued ahead of the base call, and only in the opaque pass of this unit's own group.
  if (pass == RENDER_PASS_OPAQUE && group == GetRenderGroup() && gEngine) gEngine->QueueRenderEntry(this, RL_SETSTATES);
  TBaseRenderUnit::RenderInList(group, pass);
}

// Asks for both a true result and a non-null pointer, so callers may use the environment without a
// further check.
bool WE_GetEnvironment(TEnvironmentClass*& environment) {
  return WE_GetCurrentEnvironment(environment) && environment;
}

// The set returned is the environment's own and not a copy, so the pointer must not outlive that
// environment.
bool WE_GetEnvironmentSet(TEnvironmentSet*& set) {
  TEnvironmentClass* environment = nullptr;
  set = WE_GetEnvironment(environment) ? &environment->Set() : nullptr;
  return set != nullptr;
}

void RE_SetDustVisible(bool visible) {
  TEnvironmentClass* environment = nullptr;
  if (!WE_GetEnvironment(environment) || !environment->GetDust()) return;
  environment->GetDust()->SetVisible(visible);
}

bool RE_IsDustVisible() {
  TEnvironmentClass* environment = nullptr;
  if (!WE_GetEnvironment(environment) || !environment->GetDust()) return false;
  return environment->GetDust()->_Is(BRU_VISIBLE);
}

IDustSwitch* WE_DustSwitch() {
  class DustSwitch : public IDustSwitch {
   public:
    void SetDustVisible(bool visible) override { RE_SetDustVisible(visible); }
  };
  // One shared object, made on the first call; callers do not own it.
  static DustSwitch dustSwitch;
  return &dustSwitch;
}

void WE_LoadObjectFog(TRenderObject* ro, const std::string& skyMeshName, const std::string& key) {
  // Starts as null so that a missing render object ends in the log line below.
  IFogOperationsInterface* fog = nullptr;
  if (ro) ro->GetFog(fog);
  if (fog)
    fog->FogLoadFromLua(skyMeshName, key);
  else
    WriteLog("FogLoadFromLua: no fog yet: " + skyMeshName + ", " + key);
}

// The hooks look up the environment anew at each call, so they may be installed before one exists
// and keep working when it changes.
void WE_InstallEnvironment() {
  RE_GetEnvironment = [](TBaseRenderUnit*& unit) {
    TEnvironmentClass* environment = nullptr;
    const bool found = WE_GetEnvironment(environment);
    unit = environment;
    return found;
  };
  RE_GetEnvironmentSet = [](const TEnvironmentSet*& set) {
    TEnvironmentSet* live = nullptr;
    const bool found = WE_GetEnvironmentSet(live) && live;
    set = found ? live : nullptr;
    return found;
  };
  RE_GetEnvironmentSun = [](int32_t index, TSunLight& light) {
    TEnvironmentSet* set = nullptr;
    // The negative check comes before the cast to size_t, and a bad index leaves the light
    // untouched.
    if (index < 0 || !WE_GetEnvironmentSet(set) || index >= static_cast<int32_t>(set->Suns.size())) return false;
    auto* sun = dynamic_cast<TSunsClass*>(set->Suns[static_cast<size_t>(index)]);
    if (!sun) return false;
    sun->GetPosition(light.position);
    light.lightColour = sun->LightColor();
    light.colour = sun->GetColor();
    return true;
  };
  // Prefers the unit passed in, then the current environment, and returns an empty name with a log
  // line when neither is available.
  RE_GetSkyLuaMeshName = [](TBaseRenderUnit* unit) {
    auto* environment = dynamic_cast<IEnvironment*>(unit);
    if (!environment) {
      TEnvironmentClass* current = nullptr;
      if (WE_GetEnvironment(current)) environment = current;
    }
    if (!environment) {  // a stand-in environment unit of a test scene
      WriteLog("RE_GetSkyLuaMeshName: no sky" + std::string(unit ? ", " + unit->GetName() : ""));
      return std::string();
    }
    return environment->GetSkyLuaMeshName();
  };
}
