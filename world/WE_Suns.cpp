/*
 * Turns a named light of the model tree into a sun unit, sized by an optional matching sphere, and
 * delists it when freed.
 */
#include "world/WE_Suns.h"

#include <algorithm>

#include "core/Logs.h"
#include "models/CM_TreeManager.h"
#include "world/WE_Environment.h"

void TSunsClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(BRU_BLEND);
  lightColor_ = {0, 0, 0, 0};
  specularARGB_ = 0;
}

bool TSunsClass::Build(CMTreeClass* tree, const std::string& lightName) {
  CMLightStruct* light = nullptr;
  if (!tree->GetLight(lightName, light)) {
    // A missing light is only reported: the colour keeps the zeros from Setup, and naming and
    // sphere lookup still run.
    ReportError("!_cmtree.GetLight(_objName,plight)", "mhl");
  } else {
    lightColor_ = light->colour;
    SetPosition(light->position);
  }
  SetName(lightName);
  SetSortOrder(0.14f);
  BoundingSphereStruct* sphere = nullptr;
  if (tree->GetBoundingSphere(lightName + "_mesh", sphere)) {
    // The sphere's centre replaces the light's position set above.
    WE_PlaceOnSphere(this, sphere->localRadius, sphere->localCentre);
    _Set(BRU_BILLBOARD);
  }
  return true;
}

D3DCOLORVALUE TSunsClass::GetColor() const {
  return CMARGBToColour(specularARGB_);
}

void TSunsClass::Free() {
  TEnvironmentSet* set = nullptr;
  // Leaves the list before the base Free, so no stale pointer stays there.
  if (WE_GetEnvironmentSet(set)) std::erase(set->Suns, static_cast<TBaseRenderUnit*>(this));
  TBaseRenderUnit::Free();
}

void WE_PlaceOnSphere(TBaseRenderUnit* unit, float factor, const D3DVECTOR& centre) {
  D3DMATRIX m;
  unit->GetLocalMatrix(m);
  // Row 3, the translation, stays unscaled; factor 2 turns axis (1,0,0) into (2,0,0).
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) m.m[row][column] *= factor;
  unit->SetMatrix(m);
  unit->SetPosition(centre);
}
