// The termination watch's pause: a message box polls the request itself
// while it stands, however long it takes to come up on a slow machine.
#pragma once

namespace platform {

void HoldTerminationWatch(bool hold);

}  // namespace platform
