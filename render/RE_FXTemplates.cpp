#include "render/RE_FXTemplates.h"

#include <exception>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_RenderManagers.h"

std::vector<TBaseRenderUnit*> gFXTemplates;
std::vector<TBaseRenderUnit*> gFXJetTemplates;

namespace {

// The tick manager records no unit yet and gives every unit the slot 0, the
// slot a unit starts with.
void registerTicked(TBaseRenderUnit* unit) {
  uint32_t slot = 0;
  if (gBRUTickMan) gBRUTickMan->Register(unit, slot);
}

}  // namespace

TBaseRenderUnit* FindFXTemplate(const std::string& name, const std::vector<TBaseRenderUnit*>* list) {
  for (TBaseRenderUnit* fxTemplate : list ? *list : gFXTemplates)
    if (fxTemplate && fxTemplate->Name() == name) return fxTemplate;
  ReportError(
      "TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"" + name + "\" (see \"data\\fx\\*.lua\")",
      "mhl");
  return nullptr;
}

TBaseRenderUnit* SpawnEffect(TBaseRenderUnit* unit, TBaseRenderUnit* fxTemplate, const FXDescrStruct* desc) {
  if (!fxTemplate) {
    ReportError("TBaseRenderUnit.SpawnEffect: template = nil: " + unit->GetDebugName(), "mhl");
    return nullptr;
  }
  TBaseRenderUnit* copy = fxTemplate->CreateCopy(fxTemplate->ClassType(), unit);
  if (!copy) return nullptr;  // the template refused to be copied, and said so
  copy->SetTemplate(fxTemplate);
  if (desc) copy->SetFromDescStruct(desc);
  unit->AddChild(copy);
  registerTicked(copy);
  return copy;
}

TBaseRenderUnit* SpawnEffect2(TBaseRenderUnit* fxTemplate, IEngineObject* config) {
  auto* configBase = dynamic_cast<IFXConfigBase*>(config);
  if (!configBase) {
    ReportError("TBaseRenderUnit.SpawnEffect2: _fConfig.QueryInterface(IID_IFXConfigBase, fCB)<>S_OK: " +
                    (fxTemplate ? fxTemplate->GetDebugName() : std::string("nil")),
                "mhl");
    return nullptr;
  }
  TBaseRenderUnit* copy = nullptr;
  bool failed = false;
  try {
    TBaseRenderUnit* parent = fxTemplate ? configBase->GetParent() : nullptr;
    if (parent) copy = fxTemplate->CreateCopy(fxTemplate->ClassType(), parent);
    if (copy) {
      configBase->SetOwner(copy);
      if (auto* configured = dynamic_cast<IFXConfigured*>(copy)) configured->SetFromDescStruct(configBase);
      parent->AddChild(copy);
      registerTicked(copy);
    } else {
      failed = true;  // no template, no parent, or a template that refuses copies
    }
  } catch (const std::exception&) {
    failed = true;
  }
  // The configuration lives for this spawn only, also when the spawn failed.
  TEngineObject* configObject = config->GetSelf();
  if (!configObject->IsReleased()) config->Release();
  if (failed)
    ReportError("TBaseRenderUnit.SpawnEffect2: AV: _fC=" + ObjToHex(configObject) +
                    ", ct=" + (fxTemplate ? fxTemplate->ClassName() : std::string("nil")) + ", r=" + ObjToHex(copy),
                "mhl");
  return copy;
}
