// The space environment of the current planet system, as far as the core
// reaches it: the space dust switch.
#pragma once

#include "core/SystemScript.h"

// Shows or hides the space dust of the current environment. The choice is
// kept, so an environment loaded later starts with it.
void RE_SetDustVisible(bool visible);
bool RE_IsDustVisible();
// The switch as the core's scripts reach it; the start-up installs it.
IDustSwitch* WE_DustSwitch();
