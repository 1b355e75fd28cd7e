// The 3D cursor of the render root: a unit that always sits far out on the
// ray through the centre of the screen, and survives every clean-up of the
// root's children.
#pragma once

#include "render/RE_BaseRenderUnit.h"

class CursorClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<CursorClass>; }
  void Setup(TBaseRenderUnit* parent) override;  // in neither render pass; "cursor"
  // Placed 9 999 999 units out along its camera's view through the screen
  // centre; without a camera it stays where it is.
  void SmartTransform(const D3DMATRIX* parentMatrix) override;
  // Marked for the clean-up, it goes back under the render root and is not
  // released; discarded with its parent, it goes too.
  bool DiscardBRU() override;
};

// Installs the cursor as the render root's cursor maker.
void CM_InstallCursor();
