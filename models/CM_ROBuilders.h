// Render-object builders: each fills a render object from one geometry
// object of a model, first its vertex chunk, then one subset per material.
#pragma once

#include <cstdint>
#include <vector>

#include "core/EngineObject.h"
#include "models/CM_Parser.h"

class TRenderObject;
class ROMaterialClass;
class IMeshGeometry;

class IROBuilder : public virtual IEngineObject {
 public:
  // Takes a vertex chunk of the builder's format with that pool and usage,
  // sets it on the render object and writes the object's vertices.
  virtual void BuildVertices(TRenderObject* renderObject, const GeomObjStruct& object, uint32_t pool,
                             uint32_t usage) = 0;
  // The subsets; the option and the tree are handed on for builders that
  // might want them, none does.
  virtual void SetMaterialProperties(TRenderObject* renderObject, const GeomObjStruct& object, uint8_t option,
                                     CMTreeClass* tree) = 0;
};

class ROBuilderBase : public TEngineObject {};

// Position, normal and one texture pair (v negated); one subset per material
// with the Lua material of the CM material's name, "checker" without a
// diffuse map.
class ROGenericFactory : public ROBuilderBase, public IROBuilder {
 public:
  void BuildVertices(TRenderObject* renderObject, const GeomObjStruct& object, uint32_t pool, uint32_t usage) override;
  void SetMaterialProperties(TRenderObject* renderObject, const GeomObjStruct& object, uint8_t option,
                             CMTreeClass* tree) override;
};

// As the generic builder, with the object's second texture pair (v negated).
class ROLightMapFactory : public ROGenericFactory {
 public:
  void BuildVertices(TRenderObject* renderObject, const GeomObjStruct& object, uint32_t pool, uint32_t usage) override;
};

// A debug mode: the object's bounding box in place of its geometry, white.
class ROCubeModeFactory : public ROBuilderBase, public IROBuilder {
 public:
  void BuildVertices(TRenderObject* renderObject, const GeomObjStruct& object, uint32_t pool, uint32_t usage) override;
  void SetMaterialProperties(TRenderObject* renderObject, const GeomObjStruct& object, uint8_t option,
                             CMTreeClass* tree) override;
};

// Shows a collision mesh for debugging: its local positions and normals as
// a triangle list in one plain-coloured subset.
class ROMeshGeometyFactory : public TEngineObject {
 public:
  void SetWhite(uint32_t white) { white_ = white; }  // any value but 0: white
  void Build(TRenderObject* renderObject, IMeshGeometry* mesh);

 private:
  uint32_t white_ = 0;
};

// An index chunk of `indices` on the subset: 16-bit unless an index needs
// 32, the chunk's index range brought up to date.
void CMSetSubsetIndices(ROMaterialClass* subset, const std::vector<uint32_t>& indices);
