// A down- or cross-cast found once per dynamic type: where the frame casts the
// same few classes over and over, a look-up of the type replaces the compare
// of type names that dynamic_cast makes at every level of a deep class tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>

// As dynamic_cast<To*>(object) for a live object or nil. From must occur once
// in every class it is cast from (as the engine's bases do), so that the way
// from it to To is the same for every object of one dynamic type.
template <typename To, typename From>
To* CastByType(From* object) {
  if (!object) return nullptr;
  constexpr ptrdiff_t kNone = PTRDIFF_MIN;
  static std::unordered_map<const std::type_info*, ptrdiff_t> offsets;
  const std::type_info* type = &typeid(*object);
  auto found = offsets.find(type);
  if (found == offsets.end()) {
    To* cast = dynamic_cast<To*>(object);
    const ptrdiff_t offset = cast ? reinterpret_cast<const char*>(cast) - reinterpret_cast<const char*>(object) : kNone;
    found = offsets.emplace(type, offset).first;
  }
  if (found->second == kNone) return nullptr;
  return reinterpret_cast<To*>(reinterpret_cast<char*>(object) + found->second);
}
