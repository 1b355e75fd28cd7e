// Effect templates and spawning: the template units the effects load from the
// script table fx, found by their exact name, and live effects made as copies
// of them under a receiving unit, set up by a description record or by a
// configuration object.
#pragma once

#include <string>
#include <vector>

#include "core/EngineObject.h"

class TBaseRenderUnit;
struct FXDescrStruct;  // the effects' description record; handed on unread

// A short-lived object that sets up one spawned effect: it names the parent
// the copy goes under and learns which effect it configures. The spawn
// releases it.
class IFXConfigBase : public virtual IEngineObject {
 public:
  virtual TBaseRenderUnit* GetTemplate() = 0;  // the value given when it was made; the spawn does not use it
  virtual void SetOwner(TBaseRenderUnit* effect) = 0;
  virtual TBaseRenderUnit* GetParent() = 0;

 protected:
  ~IFXConfigBase() = default;
};

// An effect that reads its set-up from a configuration object (the spawn
// hands it over after SetOwner).
class IFXConfigured {
 public:
  virtual void SetFromDescStruct(IFXConfigBase* config) = 0;

 protected:
  ~IFXConfigured() = default;
};

// Every loaded template, and those of fx type "nozzlejet" alone; the effects
// fill both when they load the table and discard the units they hold.
extern std::vector<TBaseRenderUnit*> gFXTemplates;
extern std::vector<TBaseRenderUnit*> gFXJetTemplates;

// FindFXTemplate, SpawnEffect and SpawnEffect2 are operations of the render
// unit (render/RE_BaseRenderUnit.h); their code is in RE_FXTemplates.cpp.
