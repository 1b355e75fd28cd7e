/*
 * Draws a lit sphere model whose size and tint come from three values held by the unit: radius,
 * colour and opacity. A template reads them from Lua together with its mesh, a copy takes them
 * over, and a description struct overwrites them for one spawn. Those steps may just store the
 * values, because each drawing writes them again into the material and the local matrix.
 */
#include "fx/FX_Sphere.h"

#include "core/Conversions.h"
#include "core/Logs.h"
#include "fx/FX_Lua.h"
#include "models/CM_Parser.h"
#include "models/CM_TreeManager.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"

namespace {

constexpr uint64_t kSunLights = 2;
constexpr uint64_t kSphereStates = RS_ZENABLE_ON | RS_LIGHTING_ON | RS_ZWRITE_OFF | RS_CLIPPING_ON;

}  // namespace

void FXSphereClass::Setup(TBaseRenderUnit* parent) {
  FXBaseClass::Setup(parent);
  _Set(BRU_BLEND | BRU_EFFECT);
  opacity_ = 0.5f;
  colour_ = 0x00808080;
  radius_ = 100;
}

FXSphereClass* FXSphereClass::CreateFromLua(const std::string& id) {
  FXBaseClass::CreateFromLua(id);
  LoadMesh(FXLuaText("fx", id, "mesh"));
  const std::string r = FXLuaText("fx", id, "r");
  const std::string colour = FXLuaText("fx", id, "color");
  const std::string opacity = FXLuaText("fx", id, "opacity");
  radius_ = zks2f(r, "FXSphereClass.CreateFromLua: r: " + r + " for " + Name());
  colour_ =
      static_cast<D3DCOLOR>(zks2i("$" + colour, "FXSphereClass.CreateFromLua: color: " + colour + " for " + Name()));
  opacity_ = zks2f(opacity, "FXSphereClass.CreateFromLua: opacity: " + opacity + " for " + Name());
  UpdateBaseParams();
  return this;
}

// Without the tree manager, the model or its "base" object the unit gets no render object here,
// and UpdateBaseParams then reports that in place of setting a material.
void FXSphereClass::LoadMesh(const std::string& meshKey) {
  const std::string file = FXLuaText("mesh", meshKey, "path") + "/" + FXLuaText("mesh", meshKey, "name") + ".cm";
  CMTreeClass* tree = gCMTreeManager ? gCMTreeManager->GetCMTree(file) : nullptr;
  if (!tree) return;
  SetCMTree(tree);
  LoadHelpers(tree);
  TRenderObject* ro = tree->CreateRO("base", 0, 0);  // a model without "base" reports it
  if (!ro) return;
  IRenderStatesInterface* states = nullptr;
  ro->GetRenderStates(states);
  if (states) {
    states->RemoveUnnamedStates();
    states->SetStatesByFlags(kSphereStates, 0);
  }
  AddRO(ro);
}

void FXSphereClass::UpdateBaseParams() {
  const std::vector<TRenderObject*>* ros = ROList();
  // Colour and scale are written for a single render object, so none or several are refused and
  // nothing is changed.
  if (!ros || ros->size() != 1) {
    ReportError("FXSphereClass.UpdateBaseParams: ROList.Count<>1", "mhl");
    return;
  }
  ROMaterialClass* material = ros->front() ? ros->front()->GetMaterial(0) : nullptr;
  if (!material) {
    ReportError("FXSphereClass.UpdateBaseParams: not ro.GetMaterial(0,mat)", "mhl");
    return;
  }
  const D3DCOLOR ambient = ScaleColor(colour_, opacity_);
  D3DMATERIAL9 d3dMaterial;
  material->GetD3DMaterial(d3dMaterial);
  // D3DCOLOR holds alpha, red, green and blue from the high byte down, while the material wants
  // floats from 0 to 1. A scaled colour of 0x00404040 gives 64 / 255 = 0.25 for red, green and
  // blue and 0 for alpha.
  d3dMaterial.Ambient = {static_cast<float>((ambient >> 16) & 0xFF) / 255,
                         static_cast<float>((ambient >> 8) & 0xFF) / 255, static_cast<float>(ambient & 0xFF) / 255,
                         static_cast<float>(ambient >> 24) / 255};
  material->SetD3DMaterial(d3dMaterial);
  D3DXMATRIX scale;
  // The radius is the scale factor itself, so it matches the drawn radius for a mesh of radius 1.
  D3DXMatrixScaling(&scale, radius_, radius_, radius_);
  SetLocalMatrix(scale);
}

TBaseRenderUnit* FXSphereClass::CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) {
  TBaseRenderUnit* copyUnit = FXBaseClass::CreateCopy(cls, newParent);
  // A null or a unit of another class is passed back as it came.
  if (auto* copy = dynamic_cast<FXSphereClass*>(copyUnit)) {
    copy->opacity_ = opacity_;
    copy->colour_ = colour_;
    copy->radius_ = radius_;
  }
  return copyUnit;
}

void FXSphereClass::SetFromDescStruct(const FXDescrStruct* desc) {
  if (!desc) {
    ReportError("FXSphereClass.SetFromDescStruct: pdesc=nil", "mhl");
    return;
  }
  radius_ = desc->SphereRadius;
  colour_ = desc->SphereColor;
  opacity_ = desc->SphereOpacity;  // applied at the next drawing
}

void FXSphereClass::RenderSelf() {
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
  SetupLights(kSunLights);
  UpdateBaseParams();
  SetRenderStates();
  if (const std::vector<TRenderObject*>* ros = ROList())
    for (TRenderObject* ro : *ros)
      if (ro) ro->Render();
  ResetLights();
}
