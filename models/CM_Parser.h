// A parsed CM model file (".cm" models, ".cma" animations): the records of
// every chunk, in file order, with their strings resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/PL_D3DTypes.h"
#include "render/RE_ROManager.h"

class TRenderObject;
struct LodStruct;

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

class CMTreeClass {
 public:
  CMTreeClass();  // cube mode when the variable "vis.cubemode" is "1"
  ~CMTreeClass();
  CMTreeClass(const CMTreeClass&) = delete;
  CMTreeClass& operator=(const CMTreeClass&) = delete;

  // Holders of a tree made with new (the model cache's trees and trees of
  // their own): Hold adds one, Destroy lets one go and the last frees the
  // tree and drops it from the cache. A tree nobody holds is freed at once.
  void Hold() { ++holders; }
  void Destroy();

  // Appends ".cm" when the name holds no ".cm"; every fault is fatal ("mhl").
  void LoadFromFile(const std::string& fileName);
  // The same without the fatal report: false and the reason on any fault.
  bool TryLoadFromFile(const std::string& fileName, std::string& error);
  // Parses a file image already in memory; `fileName` names it in reports.
  void LoadFromMemory(const uint8_t* data, size_t size, const std::string& fileName);
  void BuildUniversalHelpers();

  std::string GetStrByID(uint32_t id) const;  // fatal when the id is not in the table
  D3DCOLOR GetSceneColor() const { return sceneColor; }
  const std::string& GetFileName() const { return fileName; }
  int32_t GetFileDate() const { return fileDate; }

  // First record of that name in file order, without regard to case.
  bool GetGeomobject(const std::string& name, GeomObjStruct*& out);
  bool GetHelper(const std::string& name, CMHelperStruct*& out);
  bool GetLight(const std::string& name, CMLightStruct*& out);
  bool GetCamera(const std::string& name, CMCameraStruct*& out);
  bool GetAnimationTrack(const std::string& name, CMAnimationTrackStruct*& out);
  bool GetBoundingSphere(const std::string& name, BoundingSphereStruct*& out);
  // Fatal when absent; these compare names exactly.
  void GetLightPosition(const std::string& name, D3DVECTOR& position);
  void GetLightColor(const std::string& name, D3DCOLORVALUE& colour);
  void GetGeomobjectMatrix(const std::string& name, D3DMATRIX& matrix);
  // Ignoring case; fatal when absent.
  void GetUniversalHelper(const std::string& name, D3DVECTOR& position, float& radius);

  // Render objects of the model's objects (flags CMRO_, CM_TreeManager.h).
  // One render object per object name, shared and never freed by the tree;
  // later calls for a name return the first one whatever their flags.
  TRenderObject* CreateRO(const std::string& objectName, uint8_t option, uint64_t flags);
  // The object named `baseName` at distance 100 and every "<name>_lod_<n>" of
  // it at distance n; empty when none matches.
  std::vector<LodStruct> CreateLODList(const std::string& baseName, uint64_t flags);
  // A render object blended by its morpher from the objects of the same
  // vertex count; not cached.
  TRenderObject* CreateMorphRO(const std::string& objectName, uint8_t option, uint64_t flags);
  // Rewrites the object's vertices by the inverse parts of `matrix` the
  // flags ask for (CMRO_UNSCALE ... CMRO_INVERSE).
  static void TransformVertices(const D3DMATRIX& matrix, GeomObjStruct& object, uint64_t flags);

  std::string sceneName;
  std::string fileName;
  int64_t fileSize = 0;
  D3DCOLOR sceneColor = 0;
  std::vector<std::string> StringsList;
  bool cubeMode = false;  // every object is drawn as its bounding box
  int32_t fileDate = -1;
  std::vector<GeomObjStruct> geomObjects;
  std::vector<CMHelperStruct> helpers;
  std::vector<CMLightStruct> lights;
  std::vector<BoundingSphereStruct> spheres;
  std::vector<CMCameraStruct> CameraList;
  std::vector<CMShapeStruct> shapes;
  std::vector<CMUniversalHelperStruct> universalHelpers;
  std::optional<CMAnimationRootStruct> animationRoot;
  std::vector<CMAnimationTrackStruct> tracks;
  ROManagerClass roCache;  // the render objects made so far, by object name
  int32_t holders = 0;
};

// Reports a fault of the model code as fatal ("mhl") and never returns.
[[noreturn]] void CMFatal(const std::string& message);

// Conversions shared by the reader and the writer.
D3DCOLOR CMColourToARGB(const float rgba[4]);  // each clamped to 0..1, round(c x 255)
D3DCOLORVALUE CMARGBToColour(D3DCOLOR argb);
D3DMATRIX CMMatrixFromBlock(const float block[12]);  // fourth column 0, 0, 0, 1
void CMMatrixToBlock(const D3DMATRIX& m, float block[12]);
