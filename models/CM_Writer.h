// Writing CM model files: the chunk buffers and string table, the scene of
// plain geometry objects the collision-mesh cache writes, and a full writer
// that puts every record of a tree back into a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "models/CM_Parser.h"

void CMError(const std::string& text);  // "CM Err" box; the program goes on

class CMStringsClass;

// One chunk in memory: a zeroed buffer of header size + data size bytes
// whose first 20 bytes are the chunk header.
class CMHeaderClass {
 public:
  // Returns false (after CMError) when `strings` is missing.
  bool Init(CMStringsClass* strings, uint32_t chunkType, uint32_t headerSize, uint32_t dataSize,
            const std::string& name, uint32_t version);
  // The same with a name id given, for chunks made by the string table itself.
  void InitWithNameId(uint32_t chunkType, uint32_t headerSize, uint32_t dataSize, uint32_t nameId, uint32_t version);
  uint8_t* Header() { return buffer_.data(); }
  uint8_t* Data() { return buffer_.data() + headerSize_; }
  uint32_t HeaderSize() const { return headerSize_; }
  uint32_t DataSize() const { return dataSize_; }
  bool WriteToFile(std::FILE* file);  // always true; a short write shows CMError

  // Field fillers at an offset from the chunk start.
  void SetWord(uint32_t offset, uint32_t value);
  void SetFloat(uint32_t offset, float value);
  void SetVector(uint32_t offset, const D3DVECTOR& v);
  void SetMatrix(uint32_t offset, const D3DMATRIX& m);  // the 48-byte block
  void SetColour(uint32_t offset, const D3DCOLORVALUE& c);
  void SetARGB(uint32_t offset, D3DCOLOR argb);
  void SetText(uint32_t offset, const std::string& text);  // its string id
  void SetData(const void* source, size_t size);           // the data part, from its start

 private:
  bool fits(uint32_t offset, size_t size) const;

  CMStringsClass* strings_ = nullptr;
  uint32_t headerSize_ = 0;
  uint32_t dataSize_ = 0;
  std::vector<uint8_t> buffer_;
};

class CMFileStream {
 public:
  void Add(std::unique_ptr<CMHeaderClass> chunk);
  void WriteToFile(std::FILE* file);  // every chunk in the order added
  const std::vector<std::unique_ptr<CMHeaderClass>>& Chunks() const { return chunks_; }

 private:
  std::vector<std::unique_ptr<CMHeaderClass>> chunks_;
};

class CMStringsClass {
 public:
  // An empty text maps to id 0 once a string exists; equal texts are not merged.
  uint32_t AddString(const std::string& text);
  void WriteToFile(std::FILE* file);  // begin chunk, strings in id order, end chunk
  uint32_t Count() const { return count_; }

 private:
  CMFileStream stream_;
  uint32_t count_ = 0;
};

void MatrixToCMBlock(const D3DMATRIX& m, float block[9]);  // the 3x3 rows, row after row

class CMGeomObjClass : public TEngineObject {
 public:
  explicit CMGeomObjClass(CMStringsClass* strings);
  void SetNames(const std::string& name, const std::string& secondName, const std::string& thirdName);
  void SetVertices(int count);
  void SetIndices(int count);
  void SetVertex(int i, const D3DVECTOR& position, const D3DVECTOR& normal, float u, float v);
  void SetIndex(int i, uint32_t value);
  void WriteToFile(std::FILE* file);  // object, vertex list, index list, end; zero translation

  std::string names[3];
  D3DVECTOR vectors[5] = {};
  D3DMATRIX matrix{};
  int vertexCount = 0;
  std::unique_ptr<CMVertex[]> vertices;
  std::unique_ptr<uint32_t[]> indices;
  int indexCount = 0;
  D3DCOLOR colour = 0;
  std::unique_ptr<CMAnimationRootStruct> animationRoot;
  std::unique_ptr<CMAnimationTrackStruct> track;

 private:
  CMStringsClass* strings_;
};

class CMSceneClass {
 public:
  CMSceneClass();
  ~CMSceneClass();
  void AddObject(CMGeomObjClass* object);  // the scene takes it
  CMStringsClass* GetStrings() { return strings_.get(); }
  bool SaveToFile(const std::string& fileName);  // false when the file could not be written whole
  void Free();                                   // frees every object

  std::string sceneName;
  std::string fileName;
  std::FILE* file = nullptr;  // only while saving
  D3DCOLOR colour = 0;

 private:
  std::unique_ptr<CMStringsClass> strings_;
  std::vector<CMGeomObjClass*> objects_;
};

// Writes every record of `tree` (scene, geometry objects with materials,
// second UV sets, roots and tracks, helpers, lights, cameras, bounding
// spheres, shapes, the file's root and tracks) with their third names and
// full matrices, so the file reads back equal. False after CMError.
bool CMSaveTree(const CMTreeClass& tree, const std::string& fileName);
