// Render unit bounds: the spheres that stay where a unit that did not move put them.
#pragma once

#include <cstdint>

// Off: a unit's collision spheres follow its last drawn matrix at the first
// bounds of every frame; on, a unit whose spheres already follow that matrix
// as it still is passes over it (the reference the shortcut is checked against).
extern bool gSpheresKeptShortcut;
extern uint64_t gSpheresKeptSkips;  // follows passed over

// Set in a unit's bounds frame while its spheres follow its last drawn matrix:
// the frame numbers never reach it.
inline constexpr uint64_t kBoundsSpheresKept = 1ull << 63;
