#include "world/WE_Stars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_VertexFormats.h"
#include "tests/world/SkyWorld.h"
#include "tools/texgen/TG_Textures.h"

namespace sky_test {
namespace {

class StarField : public SkyTest {
 protected:
  TStarsClass* Stars(const std::string& starsTable) {
    Lua().RunCommand("mesh['test_sky'].Stars = " + starsTable);
    TEnvironmentClass* environment = LoadEnvironment();
    std::vector<TStarsClass*> stars = Children<TStarsClass>(environment);
    return stars.size() == 1 ? stars[0] : nullptr;
  }
  // A 64 x 32 density map "<name>_alpha.bmp" in the test folder, white
  // where `bright` says so.
  std::string WriteMap(const std::string& name, const std::function<bool(uint32_t row)>& bright) {
    std::vector<uint32_t> pixels(64 * 32);
    for (uint32_t row = 0; row < 32; ++row)
      for (uint32_t column = 0; column < 64; ++column)
        pixels[row * 64 + column] = bright(row) ? 0xFFFFFFFF : 0xFF000000;
    const std::vector<uint8_t> bytes = texgen::EncodeBmp24(64, 32, pixels);
    std::ofstream(Path(name + "_alpha.bmp"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return Path(name + ".bmp");
  }
  static std::vector<TColorTex2Vertex> Vertices(TRenderObject* ro, uint32_t count) {
    void* data = nullptr;
    std::vector<TColorTex2Vertex> vertices;
    if (SUCCEEDED(ro->LockVertices(data, 0, count, 0)) && data) {
      auto* first = static_cast<TColorTex2Vertex*>(data);
      vertices.assign(first, first + count);
      ro->UnlockVertices();
    }
    return vertices;
  }
};

TEST_F(StarField, TheStarsTableDecidesTheFields) {
  struct Case {
    const char* table;
    bool fields;
    int32_t points, big;
  };
  const Case cases[] = {
      {"{maxstars = '150', maxbigstars = '12'}", true, 150, 12},
      {"{maxstars = '0', maxbigstars = '0'}", true, 1, 1},  // none becomes one
      {"{disable = '1', maxstars = '150'}", false, 0, 0},
      {"nil", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    TStarsClass* stars = Stars(c.table);
    ASSERT_NE(stars, nullptr);
    EXPECT_EQ(stars->ROStars() != nullptr, c.fields);
    EXPECT_EQ(stars->ROBigStars() != nullptr, c.fields);
    if (c.fields) {
      EXPECT_EQ(stars->MaxStars(), c.points);
      EXPECT_EQ(stars->MaxBigStars(), c.big);
      EXPECT_EQ(stars->ROStars()->GetMaterial(0)->GetPrimitiveCount(), static_cast<uint32_t>(c.points));
    }
    // The sky model's base, caps and star object stay in every case.
    EXPECT_NE(stars->ROBase(), nullptr);
    EXPECT_NE(stars->ROSkytops(), nullptr);
    EXPECT_NE(stars->ROStar(), nullptr);
    EXPECT_EQ(stars->Name(), "stars");
    DropEnvironment();
  }
  EXPECT_TRUE(errors_.Messages().empty()) << errors_.LastMessage();
}

// A negative count once went on as a wrapped 32-bit size; one whose vertices
// pass what a buffer holds once made a buffer of the wrapped size.
TEST_F(StarField, StarCountsNoBufferCanHoldAreFatal) {
  struct Case {
    const char* table;
    const char* message;
  };
  const Case cases[] = {
      {"{maxstars = '10', maxbigstars = '-5'}", "TStarsClass.Build: maxbigstars: -5 is no star count"},
      {"{maxstars = '-1', maxbigstars = '10'}", "TStarsClass.Build: maxstars: -1 is no star count"},
      {"{maxstars = '10', maxbigstars = '2000000000'}",
       "TRenderObject.CreateRO: 2000000000 elements need 12000000000 vertices or indices, more than a buffer holds"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(Stars(c.table), vesk_test::ReportedFatal) << c.table;
    EXPECT_EQ(errors_.LastMessage(), c.message);
    DropEnvironment();
  }
}

TEST_F(StarField, TheDensityMapPlacesTheStars) {
  TStarsClass* stars = Stars("{maxstars = '400', maxbigstars = '60'}");
  ASSERT_NE(stars, nullptr);
  // White everywhere takes every first draw; black never takes one and the
  // bound ends the search with the stars placed so far (none).
  stars->GenerateStars(3, WriteMap("white", [](uint32_t) { return true; }));
  EXPECT_EQ(stars->PlacedStars(), 400);
  EXPECT_EQ(stars->PlacedBigStars(), 60);
  stars->GenerateStars(3, WriteMap("black", [](uint32_t) { return false; }));
  EXPECT_EQ(stars->PlacedStars(), 0);
  EXPECT_EQ(stars->PlacedBigStars(), 0);
  EXPECT_EQ(stars->ROStars()->GetMaterial(0)->GetPrimitiveCount(), 0u);
  EXPECT_NE(errors_.ReadLog("log.txt").find("took 0 of 400 stars"), std::string::npos);

  // A band: every point star lies where the map is white.
  const std::string banded = WriteMap("banded", [](uint32_t row) { return row >= 12 && row < 20; });
  stars->GenerateStars(3, banded);
  EXPECT_EQ(stars->PlacedStars(), 400);
  const TStarsClass::DensityFunction density = TStarsClass::LoadDensityMap(banded);
  for (const TColorTex2Vertex& v : Vertices(stars->ROStars(), 400))
    ASSERT_GT(density({v.x, v.y, v.z}), 0.99f) << v.x << " " << v.y << " " << v.z;
  // The same seed gives the same sky.
  const std::vector<TColorTex2Vertex> first = Vertices(stars->ROStars(), 400);
  stars->GenerateStars(3, banded);
  EXPECT_EQ(0, std::memcmp(first.data(), Vertices(stars->ROStars(), 400).data(), first.size() * sizeof(first[0])));
}

TEST_F(StarField, BigStarsKeepTheirBrightestGrey) {
  TStarsClass* stars = Stars("{maxstars = '1', maxbigstars = '3000'}");
  ASSERT_NE(stars, nullptr);
  bool white = false;
  for (const TColorTex2Vertex& v : Vertices(stars->ROBigStars(), 6 * 3000)) {
    const uint32_t c = v.diffuse & 0xFF;
    ASSERT_EQ(v.diffuse, c << 16 | c << 8 | c);  // grey, alpha 0
    ASSERT_GE(c, 60u);                           // no brightness wrapped round into the dark
    white = white || c == 255;
    ASSERT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 100.0f, 2.0f);  // on the sky at 100
  }
  EXPECT_TRUE(white);
}

}  // namespace
}  // namespace sky_test
