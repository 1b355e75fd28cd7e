/*
 * Checks vertex morphing on a null device that logs its calls: target streams are blended into a
 * result stream, with weights read from animation tracks at a given frame. build() fills the
 * fixture's morpher in a fixed order, CalcMAResultVertexBuffer() does the blend, and result()
 * reads the vertices back from the stream added first. The fault cases feed it unusable setups and
 * compare the reported text. The last test takes tracks by object name from a model and looks at
 * what reaches the device.
 */
#include "render/RE_Morpher.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "models/CM_Parser.h"
#include "tests/render/RenderNullDevice.h"
#include "tests/support/Refusals.h"

namespace {

using vesk_test::ReportedFatal;

struct TargetVertex {
  float position[3];
  float weight;
  float normal[3];
};
struct ResultVertex {
  TargetVertex base;
  float u, v;
};
// Buffers are filled and read with plain memcpy, and the same 28 and 36 go to AddStream as
// strides, so padding or a new field would shift the data the morpher sees.
static_assert(sizeof(TargetVertex) == 28 && sizeof(ResultVertex) == 36);

// Key i is the weight at frame i: weights({0, 0.5f, 1}) gives 0.5 at frame 1.
CMAnimationTrackStruct weights(std::initializer_list<float> values) {
  CMAnimationTrackStruct track;
  for (float value : values) {
    CMAnimationKEY key;
    key.value = value;
    track.AnimationKeys.push_back(key);
  }
  return track;
}

class MorpherTest : public vesk_test::RenderNullDevice {
 protected:
  template <typename Vertex>
  IDirect3DVertexBuffer9* buffer(const std::vector<Vertex>& vertices, DWORD fvf) {
    IDirect3DVertexBuffer9* made = nullptr;
    const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(Vertex));
    EXPECT_EQ(gD3DDevice->CreateVertexBuffer(bytes, 0, fvf, D3DPOOL_MANAGED, &made, nullptr), S_OK);
    void* data = nullptr;
    made->Lock(0, bytes, &data, 0);
    std::memcpy(data, vertices.data(), bytes);
    made->Unlock();
    return made;
  }
  // Two vertices whose positions and normals are all `value` (normals value + 10).
  static std::vector<TargetVertex> target(float value) {
    // For value 3 the first vertex is at 3 with normal 13, the second at -3 with normal 3. The
    // differing signs show whether each vertex is blended from its own data.
    return {TargetVertex{{value, value, value}, 1, {value + 10, value + 10, value + 10}},
            TargetVertex{{-value, -value, -value}, 1, {value, value, value}}};
  }
  // result, the given targets, then a texture stream
  void build(const std::vector<std::pair<float, const CMAnimationTrackStruct*>>& targets, int32_t resultStream = -1) {
    // 99 is a position none of the targets uses, so a result the blend left alone can be told from
    // a written one.
    const ResultVertex start{{{99, 99, 99}, 1, {99, 99, 99}}, 0.25f, 0.75f};
    morpher_->AddStream(resultStream, 2, "Result", nullptr, buffer(std::vector<ResultVertex>{start, start}, 0x116), 36);
    int32_t number = 0;
    // List order becomes stream order, and it matters: the first target is the base that the
    // others are blended against.
    for (const auto& [value, track] : targets) {
      const std::string name = "t" + std::to_string(number);
      morpher_->AddStream(number++, 2, name, track, buffer(target(value), 0x16), 28);
    }
    // The texture stream shares the object's name and so its track: never a target.
    static const CMAnimationTrackStruct textureTrack = weights({1, 1, 1});
    // The track is static because the stream refers to it by pointer and the blend runs after
    // build() has returned.
    morpher_->AddStream(number, 2, "t0", &textureTrack, buffer(std::vector<float>{0, 0, 0, 0}, 0x100), 8);
  }
  // Index 0 is the result because build() adds it first, whatever its stream number. The 72 bytes
  // are two vertices of 36.
  std::vector<ResultVertex> result() {
    VertexStreamDataClass* stream = nullptr;
    EXPECT_TRUE(morpher_->GetVertexData(0, stream));
    void* data = nullptr;
    stream->Buffer()->Lock(0, 72, &data, D3DLOCK_READONLY);
    std::vector<ResultVertex> vertices(2);
    std::memcpy(vertices.data(), data, 72);
    stream->Buffer()->Unlock();
    return vertices;
  }
  // The morpher holds device buffers, so it is freed before the base fixture is torn down.
  void TearDown() override {
    morpher_->Free();
    RenderNullDevice::TearDown();
  }

  MorpherClass* morpher_ = new MorpherClass();
};

TEST_F(MorpherTest, ResultBlendsTargetsByTheirWeightAtTheFrame) {
  const CMAnimationTrackStruct first = weights({0.7f, 0.7f, 0.7f});  // the first target's weight is not used
  const CMAnimationTrackStruct second = weights({0, 0.5f, 1});
  const CMAnimationTrackStruct third = weights({0, 0, 1});
  // The first target is the base, and each later one adds weight * (target - base). Frame 1 gives
  // 1 + 0.5 * (3 - 1) = 2; frame 2 gives 1 + 1 * (3 - 1) + 1 * (-1 - 1) = 1. The target at 5 has
  // no track and adds nothing.
  build({{1, &first}, {3, &second}, {5, nullptr}, {-1, &third}});
  struct Case {
    int32_t frame;
    float x;  // first vertex's position x (normal x is x + 10)
  };
  for (const Case& c : {Case{0, 1}, Case{1, 2}, Case{2, 1 + 2 - 2}}) {
    morpher_->CalcMAResultVertexBuffer(c.frame);
    const std::vector<ResultVertex> vertices = result();
    EXPECT_FLOAT_EQ(vertices[0].base.position[0], c.x) << c.frame;
    EXPECT_FLOAT_EQ(vertices[0].base.normal[2], c.x + 10) << c.frame;
    EXPECT_FLOAT_EQ(vertices[1].base.position[1], -c.x) << c.frame;
    // Texture coordinates keep what the builder wrote.
    EXPECT_EQ(vertices[1].u, 0.25f);
    EXPECT_EQ(vertices[1].v, 0.75f);
  }
}

// A lone target comes through whole: 4 stays 4, although its key says 0.5. Without a track on
// either target the blend writes nothing, and the 99 from build() remains.
TEST_F(MorpherTest, OneTargetIsCopiedAndNoTracksLeaveTheResultAlone) {
  const CMAnimationTrackStruct track = weights({0.5f});
  build({{4, &track}});
  morpher_->CalcMAResultVertexBuffer(0);
  EXPECT_EQ(result()[0].base.position[0], 4);
  EXPECT_EQ(result()[0].base.normal[0], 14);

  morpher_->Free();
  morpher_ = new MorpherClass();
  build({{4, nullptr}, {6, nullptr}});
  morpher_->CalcMAResultVertexBuffer(0);
  EXPECT_EQ(result()[0].base.position[0], 99);
}

TEST_F(MorpherTest, FaultsAreFatalWithTheirTexts) {
  const CMAnimationTrackStruct three = weights({0, 0.5f, 1});
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  const Case cases[] = {
      {"frame at the key count",
       [&] {
         // Three keys serve frames 0 to 2, so 3 is the first frame past the end.
         build({{1, &three}, {2, &three}});
         morpher_->CalcMAResultVertexBuffer(3);
       },
       "CalcMAResultVertexBuffer"},
      {"result on stream 0",
       [&] {
         build({{1, &three}}, 0);
         morpher_->CalcMAResultVertexBuffer(0);
       },
       "BRU MAObj: error: pvsdRes.Stream<>-1"},
      {"no streams", [this] { morpher_->CalcMAResultVertexBuffer(0); },
       "MorpherClass.CalcMAResultVertexBuffer: not GetVertexData(0,pvsdRes)"},
      {"nil buffer", [this] { morpher_->AddStream(0, 2, "x", nullptr, nullptr, 28); },
       "VertexStreamDataClass.Init: (_vb=nil)"},
      {"target shorter than the result",
       [&] {
         build({{1, &three}});
         // One vertex of 28 bytes stands against a result of two. Another texture stream follows,
         // to keep the order in which textures come last.
         morpher_->AddStream(5, 1, "short", &three, buffer(std::vector<TargetVertex>{target(1)[0]}, 0x16), 28);
         morpher_->AddStream(6, 2, "tex", nullptr, buffer(std::vector<float>{0, 0, 0, 0}, 0x100), 8);
         morpher_->CalcMAResultVertexBuffer(0);
       },
       "MorpherClass.CalcMAResultVertexBuffer: AV (call kelm)"},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty morpher: "no streams" depends on it, and the streams of a
    // case that threw must not reach the next.
    morpher_->Free();
    morpher_ = new MorpherClass();
    EXPECT_THROW(c.run(), ReportedFatal) << c.what;
    EXPECT_EQ(errors_.LastMessage(), c.message) << c.what;
  }
}

TEST_F(MorpherTest, StreamsTakeTracksFromTheModelAndGoToTheDevice) {
  vesk_test::ExpectRefusal refused("only stream 0");  // the layer draws from stream 0 alone
  CMTreeClass model;
  GeomObjStruct face;
  face.names.name = "FACE";
  face.track = weights({0, 1});
  model.geomObjects.push_back(face);
  GeomObjStruct plain;
  plain.names.name = "plain";
  model.geomObjects.push_back(plain);

  morpher_->AddStream(-1, 2, "Result", nullptr, buffer(std::vector<ResultVertex>(2), 0x116), 36);
  morpher_->AddStream(0, 2, "face", nullptr, buffer(target(1), 0x16), 28);
  morpher_->AddStream(1, 2, "plain", nullptr, buffer(target(2), 0x16), 28);
  morpher_->AddStream(2, 2, "missing", nullptr, buffer(target(3), 0x16), 28);
  morpher_->SetSource("model.cm", &model);
  morpher_->LoadStreamsFromCM(model);
  VertexStreamDataClass* stream = nullptr;
  ASSERT_TRUE(morpher_->GetVertexData(1, stream));
  // "FACE" in the model matches the stream "face", so case is ignored. The stream points at the
  // model's own track rather than a copy, so the model must outlive its use.
  EXPECT_EQ(stream->Track(), &*model.geomObjects[0].track);
  EXPECT_EQ(stream->FVF(), 0x16u);
  morpher_->GetVertexData(2, stream);
  EXPECT_EQ(stream->Track(), nullptr);
  // Four streams fill indices 0 to 3; a failed lookup also clears the caller's pointer.
  EXPECT_FALSE(morpher_->GetVertexData(4, stream));
  EXPECT_EQ(stream, nullptr);
  uint32_t count = 0;
  morpher_->GetStreamCount(count);
  EXPECT_EQ(count, 4u);

  ClearCalls();
  morpher_->SetStreams();
  const std::vector<std::string> set = CallsStartingWith({"SetStreamSource"});
  ASSERT_EQ(set.size(), 3u);  // the result stream has no device stream
  EXPECT_EQ(set[0].rfind("SetStreamSource(0,", 0), 0u);
  EXPECT_EQ(set[2].rfind("SetStreamSource(2,", 0), 0u);
}

}  // namespace
