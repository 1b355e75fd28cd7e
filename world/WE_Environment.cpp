#include "world/WE_Environment.h"

namespace {

bool gDustVisible = true;

}  // namespace

void RE_SetDustVisible(bool visible) {
  gDustVisible = visible;
}

bool RE_IsDustVisible() {
  return gDustVisible;
}

IDustSwitch* WE_DustSwitch() {
  class DustSwitch : public IDustSwitch {
   public:
    void SetDustVisible(bool visible) override { RE_SetDustVisible(visible); }
  };
  static DustSwitch dustSwitch;
  return &dustSwitch;
}
