// Effect base: every effect is a render unit made once as a template from
// the Lua table fx and spawned as copies. The base holds what all effects
// share: the sound templates spawned with it, one texture, the unit it comes
// from (its initiator), three follow-up templates, and the updater's step
// kept apart from the scene tick.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fx/FX_EventCondition.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_FXDescr.h"
#include "render/RE_FXTemplates.h"
#include "render/RE_Updater.h"

class IZkTexture;
class IDynamicTargetPosition;

// One sound of an effect: the sound template's id in fx, resolved on first use.
struct FXSoundStruct {
  std::string name;
  TBaseRenderUnit* fxTemplate = nullptr;
};

// A follow-up effect of a bullet hit.
struct BurstData {
  std::string name;
  TBaseRenderUnit* fxTemplate = nullptr;
  float size = 0;
};

class IFXSpawnEffects {
 public:
  virtual void SpawnStartEffect(TBaseRenderUnit* fxTemplate) = 0;
  virtual void SpawnInitiatorEffect(TBaseRenderUnit* fxTemplate) = 0;
  virtual void SpawnTargetEffect(TBaseRenderUnit* fxTemplate) = 0;
  virtual void SpawnEffects(TBaseRenderUnit* start, TBaseRenderUnit* initiator, TBaseRenderUnit* target) = 0;

 protected:
  ~IFXSpawnEffects() = default;
};

// The unit an effect was fired from; nil once that unit is gone (the
// collision detector then no longer spares it).
class IFXInitiatorBRU {
 public:
  virtual TBaseRenderUnit* GetInitiatorBRU() = 0;

 protected:
  ~IFXInitiatorBRU() = default;
};

// What a configuration answers a spawned effect: where it starts and where it
// flies, each a new position bound to the configuration's owner effect.
class IFXInitiator {
 public:
  virtual IDynamicTargetPosition* GetInitiatorPosition() = 0;

 protected:
  ~IFXInitiator() = default;
};

class IFXTarget {
 public:
  virtual IDynamicTargetPosition* GetTargetPosition() = 0;

 protected:
  ~IFXTarget() = default;
};

// The scene tick of effects under its own name, so that it never meets the
// updater's step of the same signature.
class FXSceneTicked : public TBaseRenderUnit {
 public:
  void Tick(float dt) final { SceneTick(dt); }

 protected:
  virtual void SceneTick(float dt) { TBaseRenderUnit::Tick(dt); }
};

class FXUpdatable : public IUpdatableInterface {
 public:
  void Tick(float dt) final { _Tick(dt); }
  void AfterTick() final { TickEnd(); }

 protected:
  virtual void _Tick(float dt) {}  // milliseconds
  virtual void TickEnd() {}
};

class FXBaseClass : public FXSceneTicked,
                    public FXUpdatable,
                    public IFXSpawnEffects,
                    public IFXInitiatorBRU,
                    public IFXConfigured {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<FXBaseClass>; }
  void Setup(TBaseRenderUnit* parent) override;
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;  // forgets a freed initiator
  // The unit copy, sharing the template's texture and sound list.
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;
  TEngineObject* _GetSelf() override { return this; }

  // Names the unit, checks the entry's id and reads its sounds; each class
  // continues with its own keys. Returns the effect.
  virtual FXBaseClass* CreateFromLua(const std::string& id);
  // The effect's sound templates spawned on the unit, each subscribed both
  // ways with it; nothing while sound is off.
  virtual void SpawnSounds(TBaseRenderUnit* unit, FXDescrStruct* desc);
  virtual void ResolveMesh() {}

  void SetFromDescStruct(const FXDescrStruct* desc) override {}
  void SetFromDescStruct(IFXConfigBase* config) override {}

  // IFXSpawnEffects: the base only keeps the templates.
  void SpawnStartEffect(TBaseRenderUnit* fxTemplate) override { startEffect_ = fxTemplate; }
  void SpawnInitiatorEffect(TBaseRenderUnit* fxTemplate) override { initiatorEffect_ = fxTemplate; }
  void SpawnTargetEffect(TBaseRenderUnit* fxTemplate) override { targetEffect_ = fxTemplate; }
  void SpawnEffects(TBaseRenderUnit* start, TBaseRenderUnit* initiator, TBaseRenderUnit* target) override;

  // IFXInitiatorBRU
  TBaseRenderUnit* GetInitiatorBRU() override;

  void AddSoundTemplate(const std::string& name);
  // The remaining share of a life: 1 at birth, 0 at the end; 0 for a lifetime of 0 or less.
  static float GetLifeFraction(float lifetime, float timeLeft);
  void LoadTexture(const std::string& name);
  void GetTexture(IZkTexture*& out) { out = texture_; }
  void SetTextureInterface(IZkTexture* texture) { texture_ = texture; }
  void SetInitiatorBRU(TBaseRenderUnit* unit);
  IDynamicTargetPosition* GetInitiator() const { return initiator_; }
  // A copy of the template on the unit through FXSpawn (value: a size);
  // nil in the low-effects mode.
  static TBaseRenderUnit* SpawnOnUnit(TBaseRenderUnit* fxTemplate, TBaseRenderUnit* unit, int32_t value);
  const std::vector<FXSoundStruct>* Sounds() const { return sounds_.get(); }
  // The effect's own condition list, made on the first request; copies start without one.
  EventConditionManagerClass* GetEventConditionManager();

 protected:
  void releaseInitiator();

  IDynamicTargetPosition* initiator_ = nullptr;
  std::shared_ptr<std::vector<FXSoundStruct>> sounds_;  // the template's, shared by its copies
  TBaseRenderUnit* targetEffect_ = nullptr;
  TBaseRenderUnit* startEffect_ = nullptr;
  TBaseRenderUnit* initiatorEffect_ = nullptr;
  IZkTexture* texture_ = nullptr;  // the texture manager's; shared by a template and its copies
  std::unique_ptr<EventConditionManagerClass> eventConditions_;
};

// The settings' "poorfx" is 1: effects keep to the least.
bool FXPoorMode();
// The unit behind a handle text of a spawn request, a live render unit;
// anything else is reported as a malformed handle with the context.
TBaseRenderUnit* FXUnitFromHandle(const std::string& text, const std::string& context);
// A number of an fx key that divides: 0 or less is reported like a malformed
// number ("Exception zks2f: _str=<text>: <context>", "mhl").
float FXPositiveNumber(const std::string& text, const std::string& context);
// The texture names of a sequence pattern (a name with "0000" before its
// three-letter extension): frame 0000, 0001, ... up to the first missing
// file; a pattern without "0000" is one frame.
std::vector<std::string> FXSequenceNames(const std::string& pattern);
class TRenderObject;
// A render object of `quads` textured quads under one set of render states,
// drawn double-sided: its vertices carry the colour and the corners' texture
// coordinates, its indices two triangles a quad, and nothing is drawn until
// the owner fills positions and sets a primitive count. Streaks and ribbons
// share it.
TRenderObject* FXMakeQuadsObject(const char* name, uint32_t quads, uint64_t states, uint32_t colour);
