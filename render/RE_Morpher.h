// Vertex streams of a morphing render object: a result stream recomputed on
// the processor from morph targets weighted per frame, or all streams set on
// the device for a vertex shader.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d9/D3D9.h"

class CMTreeClass;
struct CMAnimationTrackStruct;

// One stream: a vertex buffer of its own. It takes over the reference it is
// given and lets it go when the stream is freed.
class VertexStreamDataClass {
 public:
  VertexStreamDataClass() = default;
  ~VertexStreamDataClass();
  VertexStreamDataClass(const VertexStreamDataClass&) = delete;
  VertexStreamDataClass& operator=(const VertexStreamDataClass&) = delete;
  // A nil buffer is fatal.
  void Init(int32_t streamNumber, uint32_t vertexCount, const std::string& name, const CMAnimationTrackStruct* track,
            IDirect3DVertexBuffer9* buffer, uint32_t stride);

  IDirect3DVertexBuffer9* Buffer() const { return buffer_; }
  uint32_t Stride() const { return stride_; }
  uint32_t VertexCount() const { return vertexCount_; }
  int32_t Stream() const { return stream_; }  // -1: the result stream
  const CMAnimationTrackStruct* Track() const { return track_; }
  void SetTrack(const CMAnimationTrackStruct* track) { track_ = track; }
  const std::string& Name() const { return name_; }
  uint32_t FVF() const { return fvf_; }

 private:
  IDirect3DVertexBuffer9* buffer_ = nullptr;
  uint32_t stride_ = 0;
  uint32_t vertexCount_ = 0;
  int32_t stream_ = 0;
  const CMAnimationTrackStruct* track_ = nullptr;  // belongs to the model tree
  std::string name_;
  uint32_t fvf_ = 0;
};

class MorpherClass : public TEngineObject {
 public:
  MorpherClass() = default;

  void AddStream(int32_t streamNumber, uint32_t vertexCount, const std::string& name,
                 const CMAnimationTrackStruct* track, IDirect3DVertexBuffer9* buffer, uint32_t stride);
  void SetSource(const std::string& modelName, CMTreeClass* tree);
  // Each stream takes the track of the tree's geometry object of its name.
  void LoadStreamsFromCM(CMTreeClass& tree);
  bool GetVertexData(uint32_t index, VertexStreamDataClass*& stream);  // false and nil past the list
  void GetStreamCount(uint32_t& count) const { count = static_cast<uint32_t>(streams_.size()); }
  // Every stream on its device stream (the vertex-shader path).
  void SetStreams();
  // Result stream := first target + sum of (target - first target) x weight
  // at the frame, over positions and normals.
  void CalcMAResultVertexBuffer(int32_t frame);

  const std::string& ModelName() const { return modelName_; }
  CMTreeClass* Tree() const { return tree_; }

 private:
  std::vector<std::unique_ptr<VertexStreamDataClass>> streams_;
  std::string modelName_;
  CMTreeClass* tree_ = nullptr;  // belongs to the model cache
};
