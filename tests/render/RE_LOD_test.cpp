#include "render/RE_LOD.h"

#include <gtest/gtest.h>

#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "tests/support/TestSupport.h"

namespace {

class LevelOfDetail : public ::testing::Test {
 protected:
  void SetUp() override {
    lod = new TBRULOD();
    const std::pair<float, uint32_t> records[] = {{100.0f, 1}, {10.0f, 100}, {50.0f, 10}};
    for (const auto& [distance, primitives] : records) {
      auto* ro = new TRenderObject();
      ro->AddMaterial()->SetPrimitiveCount(primitives);
      objects.push_back(ro);
      lod->AddLOD("hull_lod_" + std::to_string(static_cast<int>(distance)), ro, distance);
    }
  }
  void TearDown() override {
    lod->Free();  // the render objects are not the list's to free
    for (TRenderObject* ro : objects) ro->Free();
  }
  TBRULOD* lod = nullptr;
  std::vector<TRenderObject*> objects;  // thresholds 100, 10, 50
};

}  // namespace

// SelectedRO, the drawing's choice without the count, picks as SelectRO does.
TEST_F(LevelOfDetail, SelectsTheFirstThresholdAboveTheValueAndCountsTheVariantsVisited) {
  struct Case {
    float value;
    int object;  // index into objects
    int32_t count;
  };
  const Case cases[] = {
      {30.0f, 2, 110},   // 10 and 50 visited, 50 taken
      {100.0f, 0, 111},  // no threshold exceeds the value: the last record
      {5.0f, 1, 100},    // below the smallest threshold: the first record
      {10.0f, 2, 110},   // at a threshold: it does not exceed the value
      {50.0f, 0, 111},
  };
  for (const Case& c : cases) {
    int32_t count = -1;
    TRenderObject* selected = nullptr;
    EXPECT_TRUE(lod->SelectRO(count, selected, c.value));
    EXPECT_EQ(selected, objects[c.object]) << c.value;
    EXPECT_EQ(count, c.count) << c.value;
    EXPECT_EQ(lod->SelectedRO(c.value), objects[c.object]) << c.value;
  }
  TRenderObject* first = nullptr;
  EXPECT_TRUE(lod->GetRO(0, first));
  EXPECT_EQ(first, objects[1]);
  EXPECT_FALSE(lod->GetRO(3, first));
}

TEST(LevelOfDetailList, EmptyListSelectsNothingAndTakenOverRecordsAreSorted) {
  auto* lod = new TBRULOD();
  int32_t count = -1;
  TRenderObject* selected = reinterpret_cast<TRenderObject*>(1);
  EXPECT_FALSE(lod->SelectRO(count, selected, 10.0f));
  EXPECT_EQ(selected, nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(lod->SelectedRO(10.0f), nullptr);
  std::vector<LodStruct> records{{"b", 20.0f, nullptr}, {"a", 5.0f, nullptr}};
  lod->AddLODs(&records);
  lod->AddLODs(nullptr);
  ASSERT_EQ(lod->LodList().size(), 2u);
  EXPECT_EQ(lod->LodList()[0].name, "a");
  lod->Free();
}
