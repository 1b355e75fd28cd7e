// The plain records of a CM model file, as the parser fills them: vertices,
// materials, animation tracks, objects, helpers, lights, bounding spheres,
// cameras and shapes. Data only, so that units holding model data need not
// see the parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PL_D3DTypes.h"

// The layout of a vertex in the file and in memory.
struct CMVertex {
  D3DVECTOR position;
  D3DVECTOR normal;
  float u, v;
};
static_assert(sizeof(CMVertex) == 32);

struct CMUVPair {
  float u, v;
};

// The three names of a record: its +20 and +24 texts and the chunk's own name.
struct CMNames {
  std::string name;
  std::string secondName;
  std::string thirdName;
};

struct CMMapStruct {  // the two texts of a texture map; only its presence is used
  std::string first;
  std::string second;
};
using DiffuseMapStruct = CMMapStruct;
using SelfillumMapStruct = CMMapStruct;
using OpacityMapStruct = CMMapStruct;

struct CMMaterialStruct {
  std::string name;
  std::string secondName;
  uint32_t word28 = 0;
  D3DCOLOR colours[3] = {0, 0, 0};
  std::optional<DiffuseMapStruct> diffuseMap;
  std::optional<SelfillumMapStruct> selfillumMap;
  std::optional<OpacityMapStruct> opacityMap;
  uint32_t cleared = 0;  // cleared by the loader
  std::vector<uint32_t> indices;
};

struct CMAnimationRootStruct {
  CMNames names;
  uint32_t words[2] = {0, 0};
};

struct CMAnimationKEY {
  uint32_t word0 = 0;  // not filled
  uint32_t word4 = 0;
  float scaled[4] = {0, 0, 0, 0};  // the key's +8 value x 0.01, four times
  uint32_t word12 = 0;
  uint32_t word16 = 0;  // not filled
  D3DMATRIX matrix{};
  D3DCOLORVALUE colour{};
  float value = 0;
};

// A track lasts (lastFrame - firstFrame) frames at 30 frames per second.
struct CMAnimationTrackStruct {
  CMNames names;
  float firstFrame = 0;
  float lastFrame = 0;
  uint32_t word36 = 0;
  std::vector<CMAnimationKEY> AnimationKeys;  // key i is the pose of frame i
};

struct GeomObjStruct {
  CMNames names;
  // +28 carried, +40 box minimum, +52 box maximum, +64 object position, +76 carried
  D3DVECTOR vectors[5] = {};
  D3DMATRIX matrix{};
  std::vector<CMVertex> vertices;
  std::vector<CMUVPair> uv2;                               // empty: no second set
  std::optional<std::vector<CMMaterialStruct>> materials;  // made at the first material chunk
  D3DCOLOR colour = 0;
  std::optional<CMAnimationRootStruct> animationRoot;
  std::optional<CMAnimationTrackStruct> track;
  std::vector<uint32_t> indices;  // a triangle list

  const D3DVECTOR& BoxMin() const { return vectors[1]; }
  const D3DVECTOR& BoxMax() const { return vectors[2]; }
  const D3DVECTOR& Position() const { return vectors[3]; }
};

struct CMHelperStruct {
  CMNames names;
  D3DVECTOR position{};
  D3DMATRIX matrix{};
  std::optional<CMAnimationTrackStruct> track;
};

struct CMLightStruct {
  CMNames names;
  D3DVECTOR position{};
  uint32_t word40 = 0;
  D3DCOLORVALUE colour{};
  std::optional<CMAnimationTrackStruct> track;
};

// The loader fills names, local centre, local radius and matrix; the rest
// belongs to the sphere's owner.
struct BoundingSphereStruct {
  CMNames names;
  D3DVECTOR localCentre{};
  D3DVECTOR worldCentre{};
  float localRadius = 0;
  float worldRadius = 0;
  float physicsRadius = 0;  // 0 = not yet derived
  D3DMATRIX matrix{};
};

struct CMCameraStruct {
  CMNames names;
  std::string fourthName;
  uint32_t words32[3] = {0, 0, 0};
  D3DMATRIX matrix{};
  uint32_t words104[4] = {0, 0, 0, 0};  // the last is the field of view as f32
  std::optional<CMAnimationTrackStruct> track;
  float FieldOfView() const;
};

struct CMShapeStruct {
  CMNames names;
  std::string fourthName;
  uint32_t words[6] = {0, 0, 0, 0, 0, 0};
  D3DMATRIX matrix{};
  std::vector<D3DVECTOR> points;
};

struct CMUniversalHelperStruct {
  std::string name;
  D3DVECTOR position{};
  D3DMATRIX matrix{};
  float radius = 0;  // 0 for everything but bounding spheres
};
