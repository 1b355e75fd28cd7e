// A Direct3D or DirectSound call the layer refuses fails the test that made
// it, unless an ExpectRefusal is alive: a test that passes on a refused call
// proves nothing about the call.
#pragma once

#include <string>
#include <vector>

namespace vesk_test {

// Allows, while alive, the refusals whose text ("Direct3D: LockRect: ...")
// holds `fragment` (any refusal when empty), and fails the test when none
// came by its end. They still reach "errlog.txt" as in the game.
class ExpectRefusal {
 public:
  explicit ExpectRefusal(std::string fragment = "");
  ~ExpectRefusal();
  ExpectRefusal(const ExpectRefusal&) = delete;
  ExpectRefusal& operator=(const ExpectRefusal&) = delete;
  int Count() const;  // refusals it allowed so far

 private:
  std::string fragment_;
  int count_ = 0;
  friend struct RefusalWatch;
};

// Installs the watch and its listener; the test programs' main calls it.
void InstallRefusalCheck();

// The refusals no ExpectRefusal allowed since the test began, taken from the
// watch (the listener fails the test on what is left at its end).
std::vector<std::string> TakeUnexpectedRefusals();

}  // namespace vesk_test
