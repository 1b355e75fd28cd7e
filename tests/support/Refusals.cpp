/*
 * Collects the calls the platform layer refuses and turns the unexpected ones into test failures.
 * Observe matches each refusal against the live ExpectRefusal objects and either counts it there
 * or queues its text; the listener empties the queue at a test's start and reports what is left at
 * its end. Lists and counts share the watch's one mutex.
 */
#include "tests/support/Refusals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/PL_Refusals.h"

namespace vesk_test {

// Refusals may come from the sound thread too: everything under one lock,
// failures reported on the test's thread when the test ends.
struct RefusalWatch {
  static RefusalWatch& Get() {
    static RefusalWatch watch;
    return watch;
  }

  static void Observe(const char* layer, const std::string& what, HRESULT result) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    const std::string text = std::string(layer) + ": " + what + " (" + code + ")";
    RefusalWatch& watch = Get();
    std::lock_guard<std::mutex> guard(watch.mutex);
    // Newest first, and only one marker counts a refusal: with "" outside and "EndScene" inside, a
    // refused EndScene raises the inner count alone.
    for (auto it = watch.allowed.rbegin(); it != watch.allowed.rend(); ++it)
      if (text.find((*it)->fragment_) != std::string::npos) {
        ++(*it)->count_;
        return;
      }
    watch.unexpected.push_back(text);
  }

  std::mutex mutex;
  std::vector<ExpectRefusal*> allowed;
  std::vector<std::string> unexpected;
};

ExpectRefusal::ExpectRefusal(std::string fragment) : fragment_(std::move(fragment)) {
  RefusalWatch& watch = RefusalWatch::Get();
  std::lock_guard<std::mutex> guard(watch.mutex);
  // The watch keeps this object's address until the destructor takes it out, so the object must
  // not move.
  watch.allowed.push_back(this);
}

ExpectRefusal::~ExpectRefusal() {
  int seen = 0;
  {
    RefusalWatch& watch = RefusalWatch::Get();
    std::lock_guard<std::mutex> guard(watch.mutex);
    watch.allowed.erase(std::find(watch.allowed.begin(), watch.allowed.end(), this));
    // Read under the lock after the removal, when Observe can no longer reach this marker; the
    // check below then runs with the lock released.
    seen = count_;
  }
  EXPECT_GT(seen, 0) << "no refused call" << (fragment_.empty() ? std::string() : " holding \"" + fragment_ + "\"")
                     << " came while one was expected";
}

int ExpectRefusal::Count() const {
  std::lock_guard<std::mutex> guard(RefusalWatch::Get().mutex);
  return count_;
}

namespace {

class RefusalListener : public ::testing::EmptyTestEventListener {
  // Drops what was queued before this test, so it is not blamed for it.
  void OnTestStart(const ::testing::TestInfo&) override { TakeUnexpectedRefusals(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const std::string& text : TakeUnexpectedRefusals()) ADD_FAILURE() << "refused call: " << text;
  }
};

}  // namespace

std::vector<std::string> TakeUnexpectedRefusals() {
  RefusalWatch& watch = RefusalWatch::Get();
  std::lock_guard<std::mutex> guard(watch.mutex);
  // Hands the texts over and leaves the queue empty, so a refusal a test has taken is not reported
  // again at its end.
  return std::exchange(watch.unexpected, {});
}

void InstallRefusalCheck() {
  PL_SetRefusalObserver(&RefusalWatch::Observe);
  ::testing::UnitTest::GetInstance()->listeners().Append(new RefusalListener);
}

}  // namespace vesk_test
