// A down- or cross-cast found once per dynamic type: where the frame casts the
// same few classes over and over, a look-up of the type replaces the compare
// of type names that dynamic_cast makes at every level of a deep class tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>

// The offsets one cast has found, by dynamic type: open addressing over a
// power-of-two table, so that the frame's look-up is a multiply, a shift and
// one compare where a hash map divides and follows a node. It starts in place
// and needs no guard on its first use.
class TypeCastOffsets {
 public:
  static constexpr ptrdiff_t kNone = PTRDIFF_MIN;  // the type does not cast

  // The offset kept for type; false when it has none yet.
  bool Find(const std::type_info* type, ptrdiff_t& offset) const {
    for (size_t slot = slotOf(type);; slot = (slot + 1) & mask()) {
      if (slots_[slot].type == type) {
        offset = slots_[slot].offset;
        return true;
      }
      if (!slots_[slot].type) return false;
    }
  }

  void Add(const std::type_info* type, ptrdiff_t offset) {
    if (2 * (count_ + 1) > mask() + 1) grow();
    place(type, offset);
    ++count_;
  }

 private:
  struct Entry {
    const std::type_info* type;
    ptrdiff_t offset;
  };
  static constexpr size_t kInitialBits = 3;

  size_t mask() const { return (size_t{1} << bits_) - 1; }
  size_t slotOf(const std::type_info* type) const {
    // Fibonacci hashing: the type records sit close together, so their low
    // bits alone would crowd a few slots.
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(type) * UINT64_C(0x9E3779B97F4A7C15)) >> (64 - bits_));
  }
  void place(const std::type_info* type, ptrdiff_t offset) {
    size_t slot = slotOf(type);
    while (slots_[slot].type) slot = (slot + 1) & mask();
    slots_[slot] = {type, offset};
  }
  void grow() {
    const Entry* old = slots_;
    const size_t oldSize = mask() + 1;
    ++bits_;
    // Kept to the end of the program, as the casts are: the static table
    // stays trivially destructible, so no exit handler is needed for it.
    Entry* grown = new Entry[mask() + 1]{};
    slots_ = grown;
    for (size_t i = 0; i < oldSize; ++i)
      if (old[i].type) place(old[i].type, old[i].offset);
    if (old != initial_) delete[] old;
  }

  Entry initial_[size_t{1} << kInitialBits]{};
  Entry* slots_ = initial_;
  unsigned bits_ = kInitialBits;
  size_t count_ = 0;
};

// As dynamic_cast<To*>(object) for a live object or nil. From must occur once
// in every class it is cast from (as the engine's bases do), so that the way
// from it to To is the same for every object of one dynamic type.
template <typename To, typename From>
To* CastByType(From* object) {
  if (!object) return nullptr;
  static constinit TypeCastOffsets offsets;
  const std::type_info* type = &typeid(*object);
  ptrdiff_t offset;
  if (!offsets.Find(type, offset)) {
    To* cast = dynamic_cast<To*>(object);
    offset =
        cast ? reinterpret_cast<const char*>(cast) - reinterpret_cast<const char*>(object) : TypeCastOffsets::kNone;
    offsets.Add(type, offset);
  }
  if (offset == TypeCastOffsets::kNone) return nullptr;
  return reinterpret_cast<To*>(reinterpret_cast<char*>(object) + offset);
}
