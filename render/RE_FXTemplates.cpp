#include "render/RE_FXTemplates.h"

#include <exception>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_RenderManagers.h"

std::vector<TBaseRenderUnit*> gFXTemplates;
std::vector<TBaseRenderUnit*> gFXJetTemplates;

TBaseRenderUnit* TBaseRenderUnit::FindFXTemplate(const std::string& name, const std::vector<TBaseRenderUnit*>* list) {
  for (TBaseRenderUnit* fxTemplate : list ? *list : gFXTemplates)
    if (fxTemplate && fxTemplate->Name() == name) return fxTemplate;
  ReportError(
      "TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"" + name + "\" (see \"data\\fx\\*.lua\")",
      "mhl");
  return nullptr;
}

TBaseRenderUnit* TBaseRenderUnit::SpawnEffect(TBaseRenderUnit* fxTemplate, const FXDescrStruct* desc) {
  if (!fxTemplate) {
    ReportError("TBaseRenderUnit.SpawnEffect: template = nil: " + GetDebugName(), "mhl");
    return nullptr;
  }
  TBaseRenderUnit* copy = fxTemplate->CreateCopy(fxTemplate->ClassType(), this);
  if (!copy) return nullptr;  // the template refused to be copied, and said so
  copy->SetTemplate(fxTemplate);
  if (desc) {
    // A refused description must not leave a copy that nothing owns: its
    // animations would go on ticking over a model that may be gone.
    try {
      copy->SetFromDescStruct(desc);
    } catch (...) {
      if (copy->DiscardBRU()) copy->Free();
      throw;
    }
  }
  AddChild(copy);
  if (gBRUTickMan) gBRUTickMan->Register(copy, copy->tickSlot_);
  return copy;
}

TBaseRenderUnit* TBaseRenderUnit::SpawnEffect2(IEngineObject* config) {
  auto* configBase = dynamic_cast<IFXConfigBase*>(config);
  if (!configBase) {
    ReportError(
        "TBaseRenderUnit.SpawnEffect2: _fConfig.QueryInterface(IID_IFXConfigBase, fCB)<>S_OK: " + GetDebugName(),
        "mhl");
    return nullptr;
  }
  TBaseRenderUnit* copy = nullptr;
  bool failed = false;
  try {
    TBaseRenderUnit* parent = configBase->GetParent();
    if (parent) copy = CreateCopy(ClassType(), parent);
    if (copy) {
      configBase->SetOwner(copy);
      if (auto* configured = dynamic_cast<IFXConfigured*>(copy)) configured->SetFromDescStruct(configBase);
      parent->AddChild(copy);
      if (gBRUTickMan) gBRUTickMan->Register(copy, copy->tickSlot_);
    } else {
      failed = true;  // no parent, or a template that refuses copies
    }
  } catch (const std::exception&) {
    failed = true;
  }
  // The configuration lives for this spawn only, also when the spawn failed.
  TEngineObject* configObject = config->GetSelf();
  if (!configObject->IsReleased()) config->Release();
  if (failed)
    ReportError("TBaseRenderUnit.SpawnEffect2: AV: _fC=" + ObjToHex(configObject) + ", ct=" + ClassName() +
                    ", r=" + ObjToHex(copy),
                "mhl");
  return copy;
}
