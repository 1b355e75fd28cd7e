/*
 * Checks how effect templates are found by name and spawned, either under a given unit with an
 * optional description or from a configuration object that supplies the parent. The fixture
 * registers two templates in the global lists, and the effect and configuration doubles record the
 * pointers handed to them for comparison afterwards. SetUp notes the number of live engine objects
 * and TearDown compares it once the units are released and the destroy manager has run, so a
 * leaked copy fails the test that made it.
 */
#include "render/RE_FXTemplates.h"

#include <gtest/gtest.h>

#include "core/Conversions.h"
#include "render/RE_BaseRenderUnit.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// An effect that records how it was set up.
class TestEffect : public TBaseRenderUnit, public IFXConfigured {
 public:
  // Gives out the maker for this class, so that a unit created through it is a TestEffect; the
  // tests cast spawned copies to that type.
  TBRUClass ClassType() const override { return &NewRenderUnit<TestEffect>; }
  void SetFromDescStruct(const FXDescrStruct* desc) override {
    // The refusal test receives this as a ReportedFatal exception, so the description below is
    // then not recorded.
    if (refuse) ReportError("TestEffect: refused", "mhl");
    this->desc = desc;
  }
  void SetFromDescStruct(IFXConfigBase* config) override { this->config = config; }
  const FXDescrStruct* desc = nullptr;
  IFXConfigBase* config = nullptr;
  // Static because the copy does not exist until SpawnEffect is already running, too late for a
  // test to set a member on it.
  static inline bool refuse = false;  // every copy refuses its description
};

class TestConfig : public TEngineObject, public IFXConfigBase {
 public:
  TBaseRenderUnit* GetTemplate() override { return nullptr; }
  void SetOwner(TBaseRenderUnit* effect) override { owner = effect; }
  TBaseRenderUnit* GetParent() override { return parent; }
  TBaseRenderUnit* parent = nullptr;
  TBaseRenderUnit* owner = nullptr;
};

class FXTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    gDestroyManager->Process();  // what earlier tests released
    // Counted after the queue is drained; objects still waiting there would be included now and be
    // gone by TearDown.
    objectsBefore = TEngineObject::LiveObjectCount();
    root = TBaseRenderUnit::Create(nullptr);
    root->SetName("root");
    root->_Set(BRU_ROOT);
    burst = TBaseRenderUnit::Create<TestEffect>(nullptr);
    burst->SetName("fx_burst");
    // One child in the template shows whether a copy brings its subtree along: template and copy
    // must both report 1.
    TBaseRenderUnit* part = TBaseRenderUnit::Create(burst);
    part->SetName("part");
    burst->AddChild(part);
    jet = TBaseRenderUnit::Create<TestEffect>(nullptr);
    jet->SetName("fx_jet");
    // The jet is in both lists and the burst only in the general one, so a search among the jets
    // can miss a template that is registered.
    gFXTemplates = {burst, jet};
    gFXJetTemplates = {jet};
  }
  void TearDown() override {
    // The casts give the braced list one element type, without which the loop could not deduce it.
    for (TBaseRenderUnit* unit : {root, static_cast<TBaseRenderUnit*>(burst), static_cast<TBaseRenderUnit*>(jet)}) {
      // Copies spawned under root are not freed by the tests, so they have to go with root for the
      // count to match.
      unit->DiscardBRU();
      unit->Release();
    }
    gDestroyManager->Process();
    EXPECT_EQ(TEngineObject::LiveObjectCount(), objectsBefore);
  }

  vesk_test::ErrorCapture errors;
  vesk_test::RestoreGlobals<std::vector<TBaseRenderUnit*>, std::vector<TBaseRenderUnit*>> lists{gFXTemplates,
                                                                                                gFXJetTemplates};
  size_t objectsBefore = 0;
  TBaseRenderUnit* root = nullptr;
  TestEffect* burst = nullptr;
  TestEffect* jet = nullptr;
};

TEST_F(FXTemplates, FindsTemplatesByExactNameInTheListAsked) {
  struct Case {
    const char* name;
    bool jetsOnly;
    const char* found;  // nil: fatal
  } const cases[] = {
      {"fx_burst", false, "fx_burst"}, {"fx_jet", false, "fx_jet"},   {"fx_jet", true, "fx_jet"},
      {"Fx_Burst", false, nullptr},    {"fx_burst ", false, nullptr}, {"fx_burst", true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.jetsOnly ? " among the jets" : ""));
    // A null list stands for the general one: fx_burst is found with it, although the jets' list
    // does not hold that name.
    const std::vector<TBaseRenderUnit*>* list = c.jetsOnly ? &gFXJetTemplates : nullptr;
    if (c.found) {
      TBaseRenderUnit* found = TBaseRenderUnit::FindFXTemplate(c.name, list);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Name(), c.found);
    } else {
      EXPECT_THROW(TBaseRenderUnit::FindFXTemplate(c.name, list), vesk_test::ReportedFatal);
      EXPECT_EQ(errors.LastMessage(), "TBaseRenderUnit.FindFXTemplate: someone try spawn unregistered fx: \"" +
                                          std::string(c.name) + "\" (see \"data\\fx\\*.lua\")");
    }
  }
}

TEST_F(FXTemplates, SpawnedEffectIsACopyUnderTheUnitToldItsTemplateAndDescription) {
  TBaseRenderUnit* ship = TBaseRenderUnit::Create(root);
  root->AddChild(ship);
  const int descRecord = 0;  // handed on unread
  const auto* desc = reinterpret_cast<const FXDescrStruct*>(&descRecord);
  // The second pass adds another copy under the same ship, so the child looked for at the back is
  // the newest one.
  for (const FXDescrStruct* given : {desc, static_cast<const FXDescrStruct*>(nullptr)}) {
    SCOPED_TRACE(given ? "with a description" : "without one");
    auto* effect = dynamic_cast<TestEffect*>(ship->SpawnEffect(TBaseRenderUnit::FindFXTemplate("fx_burst"), given));
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect, burst);
    EXPECT_EQ(effect->Parent(), ship);
    EXPECT_EQ(ship->ChildsBRU()->back(), effect);
    EXPECT_EQ(effect->GetTemplate(), burst);
    EXPECT_EQ(effect->desc, given);
    EXPECT_EQ(effect->ChildCount(), 1);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the name open.
    EXPECT_EQ(effect->Name().rfind("_copy_of_fx_burst_", 0), 0u);
  }
  EXPECT_EQ(burst->ChildCount(), 1);
  EXPECT_TRUE(errors.Messages().empty()) << errors.LastMessage();
}

TEST_F(FXTemplates, ARefusedDescriptionLeavesNoCopyBehind) {
  TBaseRenderUnit* ship = TBaseRenderUnit::Create(root);
  root->AddChild(ship);
  const int descRecord = 0;
  TestEffect::refuse = true;
  EXPECT_THROW(ship->SpawnEffect(burst, reinterpret_cast<const FXDescrStruct*>(&descRecord)), vesk_test::ReportedFatal);
  // Cleared ahead of the checks, since the flag is shared and would make later spawns fail as
  // well.
  TestEffect::refuse = false;
  EXPECT_EQ(errors.LastMessage(), "TestEffect: refused");
  EXPECT_EQ(ship->ChildCount(), 0);
  // The fixture's end counts live objects: a copy left to nobody would be one more.
}

TEST_F(FXTemplates, SpawnByConfigurationPutsTheCopyUnderItsParentAndReleasesIt) {
  auto* config = new TestConfig();
  config->parent = root;
  // The jet is the template here and not the parent; the parent comes from the configuration.
  auto* effect = dynamic_cast<TestEffect*>(jet->SpawnEffect2(config));
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->Parent(), root);
  EXPECT_EQ(root->ChildsBRU()->back(), effect);
  EXPECT_EQ(config->owner, effect);
  EXPECT_EQ(effect->config, config);
  EXPECT_TRUE(config->IsReleased());
  EXPECT_TRUE(errors.Messages().empty()) << errors.LastMessage();
}

TEST_F(FXTemplates, SpawnByConfigurationReportsWhatItCannotSpawn) {
  // A plain unit is an engine object without the configuration interface, so the query for that
  // interface fails.
  auto* notAConfig = TBaseRenderUnit::Create(root);
  root->AddChild(notAConfig);
  EXPECT_THROW(jet->SpawnEffect2(notAConfig), vesk_test::ReportedFatal);
  EXPECT_EQ(
      errors.LastMessage(),
      "TBaseRenderUnit.SpawnEffect2: _fConfig.QueryInterface(IID_IFXConfigBase, fCB)<>S_OK: " + jet->GetDebugName());

  struct Case {
    const char* name;
    bool parent;
    bool copyable;
  } const cases[] = {{"no parent", false, true}, {"a template that refuses copies", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* config = new TestConfig();
    config->parent = c.parent ? root : nullptr;
    if (!c.copyable) jet->_Set(BRU_DONTCREATECOPY);
    // Taken before the call, because the message identifies the configuration that the call
    // releases.
    const std::string configId = ObjToHex(config);
    const int childrenBefore = root->ChildCount();
    EXPECT_THROW(jet->SpawnEffect2(config), vesk_test::ReportedFatal);
    EXPECT_EQ(errors.LastMessage(),
              "TBaseRenderUnit.SpawnEffect2: AV: _fC=" + configId + ", ct=" + jet->ClassName() + ", r=00000000");
    // These failures release the configuration just as success does, so the caller must not
    // release it again.
    EXPECT_TRUE(config->IsReleased());
    EXPECT_EQ(root->ChildCount(), childrenBefore);
    jet->_Clear(BRU_DONTCREATECOPY);
  }
}

}  // namespace
