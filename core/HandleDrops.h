// Handles dropped so far by engine objects (freed, or idle in a pool): an
// answer of TEngineObject::FromHandle kept while the count has not moved is
// still the answer, so a holder looks its object up again only after a drop.
#pragma once

#include <cstddef>
#include <cstdint>

uint64_t EngineHandleDropCount();
// Pages of the handle table in use: the table follows the live objects, not
// every handle issued.
size_t EngineHandlePages();
