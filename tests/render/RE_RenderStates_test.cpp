/*
 * Checks how a render state manager turns flag words and named requests into two ordered lists,
 * one applied for drawing and one to put states back afterwards. An entry is found again by its
 * state and name together, so a later call changes it in place instead of adding a second. The
 * manager under test hangs on an owner object, and the fixture frees that owner rather than the
 * manager.
 */
#include "render/RE_RenderStates.h"

#include <gtest/gtest.h>

#include "core/EngineObject.h"
#include "render/RE_D3D.h"
#include "tests/support/Devices.h"
#include "tests/support/TestSupport.h"

namespace {

using Entries = std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>>;

// A manager without entries may hand out a null list, which counts as empty here. Names are
// dropped, so two entries can look alike.
Entries entriesOf(const std::vector<TRSType>* list) {
  Entries entries;
  if (list)
    for (const TRSType& entry : *list) entries.emplace_back(entry.state, entry.value);
  return entries;
}

class Owner : public TEngineObject {};

class RenderStatesTest : public ::testing::Test {
 protected:
  void SetUp() override { states_ = new RenderStateManagerClass(owner_); }
  void TearDown() override {
    // The last test frees the owner itself and sets the pointer to null, which keeps this from
    // freeing it twice.
    if (owner_) owner_->Free();
    gDestroyManager->Process();
  }
  Owner* owner_ = new Owner();
  RenderStateManagerClass* states_ = nullptr;
};

TEST_F(RenderStatesTest, FlagWordsMakeUnnamedEntriesInTableOrder) {
  constexpr DWORD kTrue = 0xFFFFFFFF;
  const struct {
    uint64_t set;
    // Where both bits of a pair are set, the off bit wins: 0x1 alone gives ZENABLE 1, but 0x3
    // gives 0.
    Entries expected;
  } cases[] = {
      {0x3, {{D3DRS_ZENABLE, 0}}},
      {0x1C0000, {{D3DRS_CULLMODE, 3}}},
      {0x30000, {{D3DRS_CLIPPING, kTrue}}},
      {0x2002A, {{D3DRS_ZENABLE, 0}, {D3DRS_LIGHTING, 0}, {D3DRS_ZWRITEENABLE, 0}, {D3DRS_CLIPPING, kTrue}}},
      {0x10015, {{D3DRS_ZENABLE, 1}, {D3DRS_LIGHTING, kTrue}, {D3DRS_ZWRITEENABLE, kTrue}, {D3DRS_CLIPPING, kTrue}}},
  };
  for (const auto& test : cases) {
    auto* states = new RenderStateManagerClass(nullptr);
    states->SetStatesByFlags(test.set, 0);
    EXPECT_EQ(entriesOf(states->SetList()), test.expected) << std::hex << test.set;
    EXPECT_EQ(states->RestoreList(), nullptr);
    states->Free();
  }
  states_->SetStatesByFlags(0x50029, 0x80000);
  EXPECT_EQ(entriesOf(states_->RestoreList()), (Entries{{D3DRS_CULLMODE, 2}}));
  // A later word updates the entries in place.
  states_->SetStatesByFlags(0x2, 0);
  EXPECT_EQ(entriesOf(states_->SetList()).front(), std::make_pair(D3DRS_ZENABLE, DWORD{0}));
}

TEST_F(RenderStatesTest, NamedEntriesUpdateByStateAndNameAndApplyInOrder) {
  vesk_test::NullDevice device(64, 64, D3DFMT_UNKNOWN);
  ASSERT_EQ(device.Result(), S_OK);
  device.Install();

  states_->SetStatesByFlags(RS_LIGHTING_OFF, 0);
  // Two calls with "fog" leave one entry holding 0, so the log shows state 28 twice, not three
  // times.
  states_->AddState(D3DRS_FOGENABLE, 1, "fog");
  states_->AddState(D3DRS_FOGENABLE, 0, "fog");
  states_->AddState(D3DRS_FOGENABLE, 1, "Fog");  // names are case-sensitive
  states_->AddRestoreState(D3DRS_LIGHTING, 1, "light");
  states_->ApplyStates();
  states_->ApplyRestoreStates();
  EXPECT_EQ(D3D9CallLog(gD3DDevice), (std::vector<std::string>{"SetRenderState(137,0)", "SetRenderState(28,0)",
                                                               "SetRenderState(28,1)", "SetRenderState(137,1)"}));

  states_->RemoveStatesByName("");  // only the flag-made entry goes
  EXPECT_EQ(entriesOf(states_->SetList()), (Entries{{D3DRS_FOGENABLE, 0}, {D3DRS_FOGENABLE, 1}}));
  // Removal by state ignores the names, so "fog" and "Fog" both go.
  states_->RemoveState(D3DRS_FOGENABLE);
  EXPECT_TRUE(states_->SetList()->empty());
  states_->RemoveUnnamedStates();
  EXPECT_EQ(states_->RestoreList()->size(), 1u);
  states_->RemoveRestoreStatesByName("light");
  EXPECT_TRUE(states_->RestoreList()->empty());
}

TEST_F(RenderStatesTest, ManagerGoesWithItsOwner) {
  EXPECT_EQ(states_->Owner(), owner_);
  owner_->Free();
  owner_ = nullptr;
  // Deletion waits for Process in TearDown, so the released manager can still be read here.
  EXPECT_TRUE(states_->IsReleased());
  EXPECT_EQ(states_->Owner(), nullptr);
}

}  // namespace
