// Engine objects a test owns, freed through their Free when the pointer goes.
#pragma once

#include <memory>

namespace vesk_test {

struct FreeDeleter {
  template <typename T>
  void operator()(T* object) const {
    object->Free();
  }
};
template <typename T>
using FreePtr = std::unique_ptr<T, FreeDeleter>;

}  // namespace vesk_test
