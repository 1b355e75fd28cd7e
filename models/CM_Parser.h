// A parsed CM model file (".cm" models, ".cma" animations): the records of
// every chunk, in file order, with their strings resolved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/CM_Records.h"
#include "platform/PL_D3DTypes.h"
#include "render/RE_ROManager.h"

class TRenderObject;
struct LodStruct;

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
