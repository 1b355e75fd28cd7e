// Helpers and universal helpers: named points of a unit, each a small child
// unit of the unit's helper container. Containers follow their unit's
// position and rotation but not its scale, and are never copied with it.
#pragma once

#include <cstdint>
#include <string>

#include "render/RE_BaseRenderUnit.h"

class HelperClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<HelperClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Setup(TBaseRenderUnit* parent) override;  // counts the live helper
  void Free() override;
  void RenderSelf() override {}
  void RenderInList(int16_t group, int32_t pass) override;  // the children only
  RenderWalk GetRenderWalk() const override { return RenderWalk::ChildrenOnly; }
  void GetScreenPosition(D3DVECTOR& out) override;  // projected now
  void MarkDiscarded() override;                    // renamed first, so lookups miss it at once
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;  // keeps the helper name
  bool GetBPU(IRenderUnitPhysics*& bpu) const override;                             // the parent ship's
  // The nearest ancestor carrying BRU_PHYSICAL.
  bool GetParentShip(TBaseRenderUnit*& unit) const;

  const std::string& HelperName() const { return helperName_; }
  const std::string& HelperKey() const { return helperKey_; }  // the name upper-cased, as lookups compare it
  void SetHelperName(const std::string& name);
  static int64_t LiveHelperCount();

 private:
  std::string helperName_;
  std::string helperKey_;
};

// A universal helper: named exactly as the model names it, with the radius
// of its entry (a bounding sphere's, else 0).
class UniHelperClass : public HelperClass {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<UniHelperClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;  // keeps the radius too
  double GetRadius() override { return helperRadius_; }
  float GetRadiusSingle() override { return helperRadius_; }
  void SetHelperRadius(float radius) { helperRadius_ = radius; }

 private:
  float helperRadius_ = 0.0f;
};

// Named parent name + ".HC_" + its id; made, added and subscribed by its own
// set-up under the unit.
class HelpersContainerClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<HelpersContainerClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Setup(TBaseRenderUnit* parent) override;
  void RenderSelf() override {}
  void RenderInList(int16_t group, int32_t pass) override;  // the children only
  RenderWalk GetRenderWalk() const override { return RenderWalk::ChildrenOnly; }
  void SmartTransform(const D3DMATRIX* parentMatrix) override;

  bool GetHelper(const std::string& name, TBaseRenderUnit*& unit) override;
  TBaseRenderUnit* AddHelper(const std::string& name, const D3DVECTOR& position) override;
  void LoadHelpers(CMTreeClass* tree) override;
  void GetWHelper(const std::string& name, D3DVECTOR& position) override;
  void RemoveHelper(const std::string& name) override;
  void ShowHelpers(float size) override;  // a lamp "hl" + i on the i-th helper

 private:
  TPassedMatrix passed_;
};

// Named parent name + ".uhelpers_container_" + its id; the unit transforms
// it when it makes it.
class UHelpersContainerClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<UHelpersContainerClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Setup(TBaseRenderUnit* parent) override;
  void RenderSelf() override {}
  void RenderInList(int16_t group, int32_t pass) override;  // the children only
  RenderWalk GetRenderWalk() const override { return RenderWalk::ChildrenOnly; }
  void SmartTransform(const D3DMATRIX* parentMatrix) override;

  bool GetUHelper(const std::string& name, TBaseRenderUnit*& unit) override;
  bool GetUHelperByIndex(int32_t index, TBaseRenderUnit*& unit) override;
  TBaseRenderUnit* AddUHelper(const std::string& name, const D3DVECTOR& position, float radius) override;
  void LoadUHelpers(CMTreeClass* tree) override;
  bool HasUHelper(TBaseRenderUnit* unit) override;
  void GetWUHelper(const std::string& name, D3DVECTOR& position) override;
  using TBaseRenderUnit::RemoveUHelper;
  void RemoveUHelper(const std::string& name) override;

 private:
  TPassedMatrix passed_;
};

// Lets every render unit make its helper containers.
void CM_InstallHelpers();
