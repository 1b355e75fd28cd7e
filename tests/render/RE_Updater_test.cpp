/*
 * Tests the scheduler that hands frame time to registered clients. UpdateFixedStep cuts time into
 * 20 ms ticks and carries the rest, UpdateOnce gives each client the whole frame time in one tick,
 * and the manager runs several such buckets in turn. The fake clients note their ticks in a
 * journal and can run a hook in the middle of a pass, which is how the tests change the client
 * list while it is being walked. An updater must be empty before it is freed, so the tests
 * unregister their remaining clients first.
 */
#include "render/RE_Updater.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// Records its ticks into a shared journal; an optional hook runs inside Tick.
class Client : public TEngineObject, public IUpdatableInterface {
 public:
  // The journal may be null when a test does not care about the order between clients.
  Client(std::string name, std::vector<std::string>* journal) : name_(std::move(name)), journal_(journal) {}
  void Tick(float dt) override {
    ticks.push_back(dt);
    if (journal_) journal_->push_back(name_);
    // The hook runs after the entry is written, so a client that removes itself is still in the
    // journal for that pass.
    if (onTick) onTick();
  }
  void AfterTick() override { ++afterTicks; }
  TEngineObject* _GetSelf() override { return this; }

  std::vector<float> ticks;
  int afterTicks = 0;
  std::function<void()> onTick;

 private:
  std::string name_;
  std::vector<std::string>* journal_;
};

// Throws from Tick, to stand for a client that faults in the middle of a pass.
class Failing : public Client {
 public:
  Failing() : Client("failing", nullptr) {}
  void Tick(float) override { throw std::runtime_error("fault"); }
};

}  // namespace

TEST(Updater, FixedStepsOfTwentyMillisecondsCarryTheRemainder) {
  struct Case {
    std::vector<float> frames;
    std::vector<int32_t> steps;
    int32_t remainder;
  };
  // First row: 33 gives one step and leaves 13; 13 + 33 = 46 gives two and leaves 6; 6 + 33 = 39
  // gives one and leaves 19.
  const Case cases[] = {
      {{33.0f, 33.0f, 33.0f}, {1, 2, 1}, 19},
      {{19.6f}, {1}, 0},  // rounded to 20 before the remainder is added
      {{100.0f}, {5}, 0},
      {{12.0f, 7.0f}, {0, 0}, 19},
      {{0.0f}, {0}, 0},
  };
  for (const Case& c : cases) {
    auto* updater = new UpdaterClass();
    auto* client = new Client("a", nullptr);
    updater->Register(client);
    std::vector<int32_t> steps;
    for (float dt : c.frames) {
      // Starts at a value no update can report, so a count that is never written shows up as a
      // failure.
      int32_t n = -1;
      // The return value is the number of clients, not of ticks: it is 1 even for a frame too
      // short for any step.
      EXPECT_EQ(updater->UpdateFixedStep(&n, dt), 1);
      steps.push_back(n);
    }
    EXPECT_EQ(steps, c.steps) << c.frames[0];
    EXPECT_EQ(updater->Remainder(), c.remainder) << c.frames[0];
    int32_t total = 0;
    for (int32_t n : steps) total += n;
    // Clients see the fixed 20 ms in each tick, never the frame's own length, and AfterTick
    // follows once per step.
    EXPECT_EQ(client->ticks, std::vector<float>(static_cast<size_t>(total), 20.0f));
    EXPECT_EQ(client->afterTicks, total);
    updater->Unregister(client);
    client->Free();
    updater->Free();
  }
}

TEST(Updater, OnceBucketTicksExactlyOnceWithTheWholeFrameTime) {
  auto* updater = new UpdaterClass();
  auto* client = new Client("a", nullptr);
  updater->Register(client);
  int32_t steps = 0;
  updater->UpdateOnce(&steps, 7.3f);
  updater->UpdateOnce(&steps, 0.0f);
  // Still 1 after two updates: the count is set by each call and does not add up. A frame of zero
  // length ticks as well.
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(client->ticks, (std::vector<float>{7.3f, 0.0f}));
  EXPECT_EQ(client->afterTicks, 2);
  updater->Unregister(client);
  EXPECT_FALSE(updater->IsRegistered(client));
  client->Free();
  updater->Free();
}

// Unregistering inside a pass (a video's end does it) must neither skip the
// client after the removed one nor walk past the end of the shrunk list.
TEST(Updater, UnregisterDuringAPassEmptiesTheSlotAndSkipsNoOne) {
  std::vector<std::string> journal;
  auto* updater = new UpdaterClass();
  auto* a = new Client("a", &journal);
  auto* b = new Client("b", &journal);
  auto* c = new Client("c", &journal);
  auto* d = new Client("d", &journal);
  for (Client* client : {a, b, c, d}) updater->Register(client);
  b->onTick = [&] {
    updater->Unregister(b);  // itself
    updater->Unregister(c);  // the next one: not ticked in this pass
  };
  // Passing null for the step count is allowed.
  EXPECT_EQ(updater->UpdateOnce(nullptr, 5.0f), 4);  // counted before the pack
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(a->afterTicks, 1);
  EXPECT_EQ(c->afterTicks, 0);
  EXPECT_EQ(updater->EntryCount(), 2u);
  // Unregistering must also end the updater's subscription to the client, not just empty its slot.
  EXPECT_FALSE(b->IsSubscriber(updater));
  EXPECT_EQ(updater->UpdateOnce(nullptr, 5.0f), 2);
  updater->Unregister(a);
  updater->Unregister(d);
  for (Client* client : {a, b, c, d}) client->Free();
  updater->Free();
}

TEST(Updater, ClientFreedWhileRegisteredIsCountedOnceThenDropped) {
  vesk_test::ErrorCapture errors;
  std::vector<std::string> journal;
  auto* updater = new UpdaterClass();
  auto* a = new Client("a", &journal);
  auto* b = new Client("b", &journal);
  auto* c = new Client("c", &journal);
  for (Client* client : {a, b, c}) updater->Register(client);
  bool bFreed = false;
  a->onTick = [&] {  // b dies during the first pass
    // The second pass ticks a again, and the flag keeps the hook from freeing b twice.
    if (!bFreed) b->Free();
    bFreed = true;
  };
  EXPECT_EQ(updater->UpdateOnce(nullptr, 1.0f), 3);
  EXPECT_EQ(journal, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(updater->EntryCount(), 2u);
  c->Free();  // between passes
  // The freed c still counts in this pass, 2 in all, and its entry is gone afterwards.
  EXPECT_EQ(updater->UpdateOnce(nullptr, 1.0f), 2);
  EXPECT_EQ(updater->EntryCount(), 1u);
  // A client that dies while registered is a normal event and must not report an error.
  EXPECT_TRUE(errors.Messages().empty());
  updater->Unregister(a);
  a->Free();
  updater->Free();
}

TEST(Updater, RegisteringTwiceGivesTwoEntriesAndUnregisterTakesOne) {
  auto* updater = new UpdaterClass();
  auto* a = new Client("a", nullptr);
  updater->Register(a);
  updater->Register(a);
  updater->UpdateOnce(nullptr, 1.0f);
  // Duplicates are not merged: one pass ticks the client once per entry.
  EXPECT_EQ(a->ticks.size(), 2u);
  updater->Unregister(a);
  EXPECT_TRUE(updater->IsRegistered(a));
  updater->Unregister(a);
  EXPECT_FALSE(updater->IsRegistered(a));
  a->Free();
  updater->Free();
}

TEST(Updater, FaultsAreFatalWithTheirTexts) {
  vesk_test::ErrorCapture errors;
  auto* updater = new UpdaterClass();
  auto* failing = new Failing();
  updater->Register(failing);
  EXPECT_THROW(updater->UpdateOnce(nullptr, 1.0f), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "UpdaterClass.Tick: AV: classname: (anonymous namespace)::Failing");
  // Freeing with a client still registered is refused before anything is torn down, so the updater
  // stays usable for the Unregister and the second Free.
  EXPECT_THROW(updater->Free(), vesk_test::ReportedFatal);
  EXPECT_EQ(errors.LastMessage(), "UpdaterClass.Free: clientList.Count");
  updater->Unregister(failing);
  failing->Free();
  updater->Free();
}

TEST(UpdaterManager, RunsTheBucketsInOrderAndSumsTheirCounts) {
  auto* manager = new UpdaterManagerClass(nullptr);
  auto* a = new Client("a", nullptr);
  auto* b = new Client("b", nullptr);
  manager->Register(a);
  manager->Register(b);
  EXPECT_TRUE(manager->General()->IsRegistered(a));
  EXPECT_TRUE(manager->IsRegistered(b));
  int32_t steps = -1;
  // 45 ms makes two 20 ms steps in the general bucket, with 5 left over. The result of 2 is its
  // two clients, as the other buckets hold neither of them.
  EXPECT_EQ(manager->Update(&steps, 45.0f), 2);
  EXPECT_EQ(steps, 1);  // the last bucket's
  EXPECT_EQ(a->ticks, (std::vector<float>{20.0f, 20.0f}));
  manager->Unregister(a);
  manager->Unregister(b);
  EXPECT_FALSE(manager->IsRegistered(a));
  a->Free();
  b->Free();
  manager->Free();
}
