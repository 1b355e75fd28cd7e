// Multirole units: the general unit made from one CM geometry object
// (sub-objects, eyes, headsets, backgrounds, cannon parts), which is also the
// root of an interface viewport's own little scene, drawn into its viewport
// with its own ambient colour. Placeholders of removed children are
// multirole units too.
#pragma once

#include <cstdint>

#include "render/RE_BaseRenderUnit.h"

class IZkVideoRenderer;

constexpr uint64_t BRU_MULTIROLE = 0x2000000000000000;
constexpr uint64_t BRU_VIEWPORTROOT = 0x4000000000000000;  // with BRU_MULTIROLE: an interface viewport's root
constexpr uint64_t BRU_VIDEOCARRIER = 0x1000000000000000;  // units that may play a video clip
constexpr uint64_t BRU2_NOCLIPPLANE = 0x800000;            // the clip planes are off while the unit draws

// A unit that may carry a video clip (the cinematic objects).
class IVideoCarrier {
 public:
  virtual void GetVideoRenderer(IZkVideoRenderer*& out) = 0;  // nil without a clip

 protected:
  ~IVideoCarrier() = default;
};

class MultiroleBRUClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<MultiroleBRUClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Setup(TBaseRenderUnit* parent) override;  // "Multirole BRU"
  void RenderSelf() override;
  TBaseRenderUnit* CreateCopy(TBRUClass cls, TBaseRenderUnit* newParent) override;  // with ambient and fog switch
  void RestoreRenderStates() override;  // a viewport root sets the device ambient back to 0

  void InitFlags();  // the flags of a sub-object unit
  void SetAmbientColor(D3DCOLOR colour) { ambientColour_ = colour; }
  D3DCOLOR GetAmbientColor() const { return ambientColour_; }
  void SetFogEnabled(bool enabled) { fogOff_ = !enabled; }
  bool FogEnabled() const { return !fogOff_; }
  // Off: the viewport clears only depth, so its scene draws over what the
  // interface painted under it (an item over its page), not over black.
  void SetClearsTarget(bool clears) { clearsTarget_ = clears; }
  bool ClearsTarget() const { return clearsTarget_; }
  // A viewport root draws its subtree (render group 2) into its viewport:
  // opaque then blend, with its ambient colour and lamps. A ship preview,
  // or a root that does not clear its target, keeps the colour already there.
  void RenderToViewport();

 private:
  D3DCOLOR ambientColour_ = 0;
  bool fogOff_ = false;
  bool clearsTarget_ = true;
};

// Makes the unit the root of an interface viewport's scene: its subtree is
// drawn in render group 2 through the owner's viewport entry.
void RE_InitViewportUnit(TBaseRenderUnit* unit, TBaseRenderUnit* owner, uint32_t lowFlags2, uint32_t highFlags2);
// The first video carrier of the subtree that has a clip gets the event as
// its clip's end event.
void RE_SetVideoEvent(TBaseRenderUnit* unit, IEngineObject* event);

// Installs the multirole unit as the render unit's placeholder maker.
void CM_InstallMultirole();
