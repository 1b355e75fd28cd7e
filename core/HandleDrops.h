// Handles dropped so far by engine objects (freed, or idle in a pool): an
// answer of TEngineObject::FromHandle kept while the count has not moved is
// still the answer, so a holder looks its object up again only after a drop.
#pragma once

#include <cstdint>

uint64_t EngineHandleDropCount();
