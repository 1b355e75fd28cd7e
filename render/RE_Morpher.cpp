/*
 * Blends morph targets on the processor, or binds the streams for a vertex shader. Streams keep
 * the order in which they were added, and CalcMAResultVertexBuffer relies on it: the result first,
 * targets in between, texture coordinates last. Tracks arrive with AddStream or are looked up
 * again by LoadStreamsFromCM; a middle stream without one takes no part in the blend.
 */
#include "render/RE_Morpher.h"

#include <cstring>

#include "core/Logs.h"
#include "models/CM_Parser.h"
#include "render/RE_D3D.h"

namespace {

// A target vertex: position, one blend weight, normal.
constexpr uint32_t kTargetBytes = 28;
// A result vertex: the same 28 bytes, then one or (FVF bit 0x200) two texture sets.
constexpr uint32_t kResultBytesOneSet = 36;
constexpr uint32_t kResultBytesTwoSets = 44;
// In bytes: three position floats and the blend weight come first, so divided by 4 it gives float
// index 4.
constexpr uint32_t kNormalOffset = 16;

const char* const kLockFailure = "CMParser.LockVB MSS ";

// Holds a borrowed stream and a pointer that is valid only until that stream's buffer is unlocked.
struct LockedTarget {
  VertexStreamDataClass* stream;
  const uint8_t* data;
};

// The offset is taken from the first target, not from the running result, so each target adds its
// own share. With first 1, target 3 and weight 0.5, a result of 1 becomes 2.
void addScaled(float* result, const float* target, const float* first, float weight) {
  for (int i = 0; i < 3; ++i) result[i] += (target[i] - first[i]) * weight;
}

}  // namespace

VertexStreamDataClass::~VertexStreamDataClass() {
  if (buffer_) buffer_->Release();
}

void VertexStreamDataClass::Init(int32_t streamNumber, uint32_t vertexCount, const std::string& name,
                                 const CMAnimationTrackStruct* track, IDirect3DVertexBuffer9* buffer, uint32_t stride) {
  if (!buffer) ReportError("VertexStreamDataClass.Init: (_vb=nil)", "mhl");
  buffer_ = buffer;
  stride_ = stride;
  vertexCount_ = vertexCount;
  stream_ = streamNumber;
  track_ = track;
  name_ = name;
  D3DVERTEXBUFFER_DESC desc{};
  buffer->GetDesc(&desc);
  // The format comes from the buffer itself; the blend later derives the result's vertex size from
  // it.
  fvf_ = desc.FVF;
}

void MorpherClass::AddStream(int32_t streamNumber, uint32_t vertexCount, const std::string& name,
                             const CMAnimationTrackStruct* track, IDirect3DVertexBuffer9* buffer, uint32_t stride) {
  auto stream = std::make_unique<VertexStreamDataClass>();
  stream->Init(streamNumber, vertexCount, name, track, buffer, stride);
  streams_.push_back(std::move(stream));
}

void MorpherClass::SetSource(const std::string& modelName, CMTreeClass* tree) {
  modelName_ = modelName;
  tree_ = tree;
}

void MorpherClass::LoadStreamsFromCM(CMTreeClass& tree) {
  for (const auto& stream : streams_) {
    GeomObjStruct* object = nullptr;
    const bool found = tree.GetGeomobject(stream->Name(), object);
    // The pointer leads into the tree's own object, so the tree must outlive its use here. A name
    // that is not found clears the old track.
    stream->SetTrack(found && object->track ? &*object->track : nullptr);
  }
}

bool MorpherClass::GetVertexData(uint32_t index, VertexStreamDataClass*& stream) {
  stream = index < streams_.size() ? streams_[index].get() : nullptr;
  return stream != nullptr;
}

void MorpherClass::SetStreams() {
  for (const auto& stream : streams_) {
    // The result stream has no device stream.
    if (stream->Stream() < 0) continue;
    gD3DDevice->SetStreamSource(static_cast<UINT>(stream->Stream()), stream->Buffer(), 0, stream->Stride());
  }
  // Stream 0 changed behind the state cache's back.
  RE_ForgetStreamCache();
}

void MorpherClass::CalcMAResultVertexBuffer(int32_t frame) {
  VertexStreamDataClass* result = nullptr;
  if (!GetVertexData(0, result))
    ReportError("MorpherClass.CalcMAResultVertexBuffer: not GetVertexData(0,pvsdRes)", "mhl");
  if (result->Stream() != -1) ReportError("BRU MAObj: error: pvsdRes.Stream<>-1", "mhl");

  const uint32_t resultBytes = (result->FVF() & D3DFVF_TEX2) ? kResultBytesTwoSets : kResultBytesOneSet;
  const uint32_t count = result->VertexCount();
  // A target shorter than the result, or a frame past a track's keys, would
  // read past their data: the engine's access-violation report instead.
  const std::string accessFault = "MorpherClass.CalcMAResultVertexBuffer: AV (call kelm)";

  // Stream 0 is the result and the last stream holds the texture coordinates.
  std::vector<VertexStreamDataClass*> targets;
  // Writing i + 1 on the left keeps an empty list from wrapping below zero. With five streams, 1
  // to 3 are candidates.
  for (size_t i = 1; i + 1 < streams_.size(); ++i)
    if (streams_[i]->Track()) targets.push_back(streams_[i].get());
  // Starts at 1 because the first target is the base shape: it needs a track to be listed, but its
  // keys are never read.
  for (size_t i = 1; i < targets.size(); ++i) {
    const CMAnimationTrackStruct& track = *targets[i]->Track();
    if (frame < 0 || static_cast<size_t>(frame) >= track.AnimationKeys.size())
      ReportError("CalcMAResultVertexBuffer", "mhl");
  }
  for (VertexStreamDataClass* target : targets)
    if (target->VertexCount() < count) ReportError(accessFault, "mhl");

  void* resultData = nullptr;
  CheckResult(result->Buffer()->Lock(0, count * resultBytes, &resultData, 0), kLockFailure, "mhl");
  std::vector<LockedTarget> locked;
  for (VertexStreamDataClass* target : targets) {
    void* data = nullptr;
    CheckResult(target->Buffer()->Lock(0, target->VertexCount() * kTargetBytes, &data, 0), kLockFailure, "mhl");
    locked.push_back({target, static_cast<const uint8_t*>(data)});
  }

  auto* out = static_cast<uint8_t*>(resultData);
  if (!locked.empty()) {
    const uint8_t* first = locked[0].data;
    // Starting again from the base shape on each call keeps frames from accumulating. Only 28
    // bytes per vertex are written, so the result's texture coordinates stay as they were.
    for (uint32_t v = 0; v < count; ++v) std::memcpy(out + v * resultBytes, first + v * kTargetBytes, kTargetBytes);
    for (size_t t = 1; t < locked.size(); ++t) {
      // The key's value; its other scalar fields are carried for the files only.
      const float weight = locked[t].stream->Track()->AnimationKeys[static_cast<size_t>(frame)].value;
      const uint8_t* target = locked[t].data;
      for (uint32_t v = 0; v < count; ++v) {
        auto* vertex = reinterpret_cast<float*>(out + v * resultBytes);
        const auto* to = reinterpret_cast<const float*>(target + v * kTargetBytes);
        const auto* from = reinterpret_cast<const float*>(first + v * kTargetBytes);
        addScaled(vertex, to, from, weight);
        // The blend weight at float index 3 is skipped and keeps the first target's value. Summed
        // normals are not brought back to unit length.
        addScaled(vertex + kNormalOffset / 4, to + kNormalOffset / 4, from + kNormalOffset / 4, weight);
      }
    }
  }

  for (const LockedTarget& target : locked) CheckResult(target.stream->Buffer()->Unlock(), kLockFailure, "mhl");
  CheckResult(result->Buffer()->Unlock(), kLockFailure, "mhl");
}
