// Engine globals a test changes, put back when the test's scope ends, also
// when a failing ASSERT_ leaves the test early.
#pragma once

#include <tuple>

namespace vesk_test {

// RestoreGlobals restore(gLuaMachine, gDataPath); saves both values now and
// writes them back in its destructor. It frees nothing: what the test made
// it still frees (or its fixture does).
template <typename... Globals>
class RestoreGlobals {
 public:
  explicit RestoreGlobals(Globals&... globals) : globals_(globals...), saved_(globals...) {}
  ~RestoreGlobals() { globals_ = saved_; }
  RestoreGlobals(const RestoreGlobals&) = delete;
  RestoreGlobals& operator=(const RestoreGlobals&) = delete;

 private:
  std::tuple<Globals&...> globals_;
  std::tuple<Globals...> saved_;
};

}  // namespace vesk_test
