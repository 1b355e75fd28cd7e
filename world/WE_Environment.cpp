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
