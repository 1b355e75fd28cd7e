/*
 * Writes model files as a run of chunks, either from a small scene filled by hand or from a whole
 * model tree. A chunk is one byte buffer, header then data, whose fields are set by byte offset.
 * Texts are not stored in the fields: they go to a string table and the field holds the id. Ids
 * are handed out while fields are filled, so the table is written after the chunks that use it,
 * followed by the file end chunk. The scene writes its chunks as it makes them; the tree saver
 * collects them all before it opens the file.
 */
#include "models/CM_Writer.h"

#include <cstring>

#include "core/Logs.h"
#include "models/CM_Format.h"
#include "platform/PL_Files.h"
#include "platform/PL_System.h"

namespace {

D3DMATRIX identityMatrix() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

std::unique_ptr<CMHeaderClass> makeChunk(CMStringsClass* strings, uint32_t type, uint32_t headerSize,
                                         uint32_t dataSize = 0, const std::string& name = std::string()) {
  auto chunk = std::make_unique<CMHeaderClass>();
  chunk->Init(strings, type, headerSize, dataSize, name, 1);
  return chunk;
}

std::FILE* createFile(const std::string& fileName) {
  // Binary mode keeps the bytes as they are; an existing file is emptied on opening.
  return std::fopen(platform::ResolvePath(fileName).c_str(), "wb");
}

}  // namespace

void CMError(const std::string& text) {
  WriteErrLog(text);
  platform::MessageBox(text, "CM Err", platform::MessageIcon::Error);
}

bool CMHeaderClass::Init(CMStringsClass* strings, uint32_t chunkType, uint32_t headerSize, uint32_t dataSize,
                         const std::string& name, uint32_t version) {
  // Without a table the buffer stays empty, so the later setters and WriteToFile do nothing for
  // this chunk.
  if (!strings) {
    CMError("CMHeaderClass.Init: _fStr= nil");
    return false;
  }
  strings_ = strings;
  // The chunk's own name takes its id first: in a new table that makes the
  // empty string id 0.
  InitWithNameId(chunkType, headerSize, dataSize, strings->AddString(name), version);
  return true;
}

void CMHeaderClass::InitWithNameId(uint32_t chunkType, uint32_t headerSize, uint32_t dataSize, uint32_t nameId,
                                   uint32_t version) {
  headerSize_ = headerSize;
  dataSize_ = dataSize;
  // The buffer is made before the words are set, because SetWord drops a write that does not fit.
  // It is filled with zeros, so a field nobody sets is written as 0. A second call discards the
  // earlier contents.
  buffer_.assign(static_cast<size_t>(headerSize) + dataSize, 0);
  SetWord(CM_OFS_HEADERSIZE, headerSize);
  SetWord(CM_OFS_DATASIZE, dataSize);
  SetWord(CM_OFS_TYPE, chunkType);
  SetWord(CM_OFS_VERSION, version);
  SetWord(CM_OFS_NAMEID, nameId);
}

bool CMHeaderClass::WriteToFile(std::FILE* file) {
  if (buffer_.empty()) return true;  // a chunk that was not made
  // A failed write is reported here but the result is still true; the savers learn of it from
  // ferror.
  if (!file || std::fwrite(buffer_.data(), 1, buffer_.size(), file) != buffer_.size())
    CMError("CMHeaderClass.WriteToFile: error writing data");
  return true;
}

// A chunk that was not made (no string table) has no buffer: its fields go nowhere.
bool CMHeaderClass::fits(uint32_t offset, size_t size) const {
  // Compares with the room left instead of adding, so a large size cannot wrap round. In a buffer
  // of 24 bytes, offset 22 with size 4 fails as only 2 are left; offset 30 fails the first test
  // before the subtraction could wrap.
  return offset <= buffer_.size() && size <= buffer_.size() - offset;
}

void CMHeaderClass::SetWord(uint32_t offset, uint32_t value) {
  // Copied bytewise, so the offset needs no alignment; the value lands in the machine's own byte
  // order.
  if (fits(offset, 4)) std::memcpy(buffer_.data() + offset, &value, 4);
}
void CMHeaderClass::SetFloat(uint32_t offset, float value) {
  if (fits(offset, 4)) std::memcpy(buffer_.data() + offset, &value, 4);
}
// Takes 12 bytes, which is why rows of vectors step by 12.
void CMHeaderClass::SetVector(uint32_t offset, const D3DVECTOR& v) {
  SetFloat(offset, v.x);
  SetFloat(offset + 4, v.y);
  SetFloat(offset + 8, v.z);
}
void CMHeaderClass::SetMatrix(uint32_t offset, const D3DMATRIX& m) {
  // Twelve floats, 48 bytes: a matrix at 88 ends where the field at 136 starts.
  float block[12];
  CMMatrixToBlock(m, block);
  if (fits(offset, sizeof(block))) std::memcpy(buffer_.data() + offset, block, sizeof(block));
}
void CMHeaderClass::SetColour(uint32_t offset, const D3DCOLORVALUE& c) {
  if (fits(offset, sizeof(c))) std::memcpy(buffer_.data() + offset, &c, sizeof(c));
}
void CMHeaderClass::SetARGB(uint32_t offset, D3DCOLOR argb) {
  SetColour(offset, CMARGBToColour(argb));
}
void CMHeaderClass::SetText(uint32_t offset, const std::string& text) {
  // The field gets the id the table returns. Without a table it keeps its zero.
  if (strings_) SetWord(offset, strings_->AddString(text));
}
void CMHeaderClass::SetData(const void* source, size_t size) {
  // All or nothing: data larger than the space after the header is left out whole. The size test
  // also keeps memcpy away from the null source an empty vector may give.
  if (size && fits(headerSize_, size)) std::memcpy(Data(), source, size);
}

void CMFileStream::Add(std::unique_ptr<CMHeaderClass> chunk) {
  chunks_.push_back(std::move(chunk));
}

void CMFileStream::WriteToFile(std::FILE* file) {
  for (auto& chunk : chunks_) chunk->WriteToFile(file);
}

uint32_t CMStringsClass::AddString(const std::string& text) {
  // Only the empty text is shared; other texts are not looked up, so a repeat gets a new id. In a
  // new table "", "hull", "", "hull" give 0, 1, 0, 2. This relies on the first text added being
  // empty, since id 0 goes to whatever comes first.
  if (text.empty() && count_ > 0) return 0;
  auto chunk = std::make_unique<CMHeaderClass>();
  uint32_t length = static_cast<uint32_t>(text.size());
  // InitWithNameId is used because Init would add the chunk's name and so call AddString again.
  // The extra byte stays zero and ends the text: "hull" takes 5 data bytes.
  chunk->InitWithNameId(CHUNK_STRING, CM_HEADER_SIZE, length + 1, 0, 1);
  std::memcpy(chunk->Data(), text.data(), length);
  stream_.Add(std::move(chunk));
  return count_++;
}

void CMStringsClass::WriteToFile(std::FILE* file) {
  CMHeaderClass begin;
  // The list's own chunks bypass Init too, so writing the table adds nothing to it.
  begin.InitWithNameId(CHUNK_STRING_LIST_BEGIN, CM_HEADER_SIZE, 0, 0, 1);
  begin.WriteToFile(file);
  stream_.WriteToFile(file);
  CMHeaderClass end;
  end.InitWithNameId(CHUNK_STRING_LIST_END, CM_HEADER_SIZE, 0, 0, 1);
  end.WriteToFile(file);
}

void MatrixToCMBlock(const D3DMATRIX& m, float block[9]) {
  // Keeps the upper three by three part, row by row: row 1, column 2 goes to block[5].
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) block[row * 3 + col] = m.m[row][col];
}

CMGeomObjClass::CMGeomObjClass(CMStringsClass* strings) : matrix(identityMatrix()), strings_(strings) {}

void CMGeomObjClass::SetNames(const std::string& name, const std::string& secondName, const std::string& thirdName) {
  names[0] = name;
  names[1] = secondName;
  names[2] = thirdName;
}

void CMGeomObjClass::SetVertices(int count) {
  // A set array is reported and then replaced all the same. A negative count is taken as 0.
  if (vertices) CMError("CMGeomObjClass.SetVertices: pverts<>nil");
  vertexCount = count > 0 ? count : 0;
  vertices = std::make_unique<CMVertex[]>(static_cast<size_t>(vertexCount));
}

void CMGeomObjClass::SetIndices(int count) {
  if (indices) CMError("CMGeomObjClass.SetIndices: pinds<>nil");
  indexCount = count > 0 ? count : 0;
  // The new array is cleared, so an index never set is written as 0.
  indices = std::make_unique<uint32_t[]>(static_cast<size_t>(indexCount));
}

void CMGeomObjClass::SetVertex(int i, const D3DVECTOR& position, const D3DVECTOR& normal, float u, float v) {
  // The count from SetVertices is the range, so it must be called first; a vertex outside it is
  // dropped without a report.
  if (i >= 0 && i < vertexCount) vertices[i] = {position, normal, u, v};
}

void CMGeomObjClass::SetIndex(int i, uint32_t value) {
  if (i >= 0 && i < indexCount) indices[i] = value;
}

// The object chunk of the plain scene: no third name, zero translation.
void CMGeomObjClass::WriteToFile(std::FILE* file) {
  CMHeaderClass object;
  object.Init(strings_, CHUNK_GEOMOBJ, CM_GEOMOBJ_HEADER, 0, std::string(), 1);
  object.SetText(20, names[0]);
  object.SetText(24, names[1]);
  // Five vectors fill bytes 28 to 87, right up to the matrix at 88.
  for (int i = 0; i < 5; ++i) object.SetVector(28 + 12 * i, vectors[i]);
  // The translation is cleared in a copy, so the object keeps its own matrix unchanged.
  D3DMATRIX rotation = matrix;
  rotation._41 = rotation._42 = rotation._43 = 0.0f;
  object.SetMatrix(88, rotation);
  object.SetARGB(136, colour);
  object.WriteToFile(file);

  uint32_t vertexBytes = static_cast<uint32_t>(vertexCount) * CM_VERTEX_SIZE;
  CMHeaderClass vertexList;
  vertexList.Init(strings_, CHUNK_VERTEX_LIST, CM_LIST_HEADER, vertexBytes, std::string(), 1);
  vertexList.SetWord(20, static_cast<uint32_t>(vertexCount));
  vertexList.SetWord(24, CM_VERTEX_SIZE);
  // The array is copied as it lies in memory, so CMVertex must be exactly CM_VERTEX_SIZE bytes
  // with its members in file order.
  vertexList.SetData(vertices.get(), vertexBytes);
  vertexList.WriteToFile(file);

  uint32_t indexBytes = static_cast<uint32_t>(indexCount) * 4;
  CMHeaderClass indexList;
  indexList.Init(strings_, CHUNK_INDEX_LIST, CM_LIST_HEADER, indexBytes, std::string(), 1);
  indexList.SetWord(20, static_cast<uint32_t>(indexCount));
  indexList.SetData(indices.get(), indexBytes);
  indexList.WriteToFile(file);

  CMHeaderClass end;
  end.Init(strings_, CHUNK_GEOMOBJ_END, CM_HEADER_SIZE, 0, std::string(), 1);
  end.WriteToFile(file);
}

CMSceneClass::CMSceneClass() : strings_(std::make_unique<CMStringsClass>()) {}

CMSceneClass::~CMSceneClass() {
  Free();
}

void CMSceneClass::AddObject(CMGeomObjClass* object) {
  // The scene calls Free on the object later, so the caller must not free it as well, nor add it
  // twice.
  objects_.push_back(object);
}

bool CMSceneClass::SaveToFile(const std::string& name) {
  fileName = name;
  file = createFile(name);
  CMHeaderClass scene;
  scene.Init(strings_.get(), CHUNK_SCENE, CM_SCENE_HEADER, 0, std::string(), 1);
  scene.SetText(20, sceneName);
  scene.SetARGB(24, colour);
  scene.WriteToFile(file);
  for (CMGeomObjClass* object : objects_) object->WriteToFile(file);
  // Must follow the objects: their names enter the table only while they are being written.
  strings_->WriteToFile(file);
  CMHeaderClass end;
  // The table is already in the file, but the empty name just gets id 0 again and adds no string.
  end.Init(strings_.get(), CHUNK_FILE_END, CM_HEADER_SIZE, 0, std::string(), 1);
  end.WriteToFile(file);
  bool written = file && !std::ferror(file);
  // Closing flushes what is still buffered, so a full disk may show only here; ferror had to be
  // read before, while the file was open.
  if (file && std::fclose(file) != 0) written = false;
  file = nullptr;
  return written;
}

void CMSceneClass::Free() {
  for (CMGeomObjClass* object : objects_) object->Free();
  // Emptied so that the destructor, after an explicit Free, finds nothing to free again.
  objects_.clear();
}

namespace {

// Builds the chunks of a whole tree in file order; strings get their ids
// while the fields are filled, as the plain scene does.
class TreeChunks {
 public:
  explicit TreeChunks(CMStringsClass& strings) : strings_(strings) {}

  CMHeaderClass& Add(uint32_t type, uint32_t headerSize, uint32_t dataSize = 0, const std::string& name = {}) {
    stream_.Add(makeChunk(&strings_, type, headerSize, dataSize, name));
    // The stream holds pointers to its chunks, so this reference stays good when later chunks make
    // the list grow.
    return *stream_.Chunks().back();
  }
  void Names(CMHeaderClass& chunk, const CMNames& names) {
    chunk.SetText(20, names.name);
    chunk.SetText(24, names.secondName);
  }
  void Root(const CMAnimationRootStruct& root) {
    CMHeaderClass& chunk = Add(CHUNK_ANIMATION_ROOT, CM_ROOT_HEADER, 0, root.names.thirdName);
    Names(chunk, root.names);
    chunk.SetWord(28, root.words[0]);
    chunk.SetWord(32, root.words[1]);
  }
  void Track(const CMAnimationTrackStruct& track) {
    uint32_t keyCount = static_cast<uint32_t>(track.AnimationKeys.size());
    CMHeaderClass& chunk = Add(CHUNK_ANIMATION_TRACK, CM_TRACK_HEADER, keyCount * CM_KEY_SIZE, track.names.thirdName);
    Names(chunk, track.names);
    chunk.SetFloat(28, track.firstFrame);
    chunk.SetFloat(32, track.lastFrame);
    chunk.SetWord(36, track.word36);
    chunk.SetWord(40, keyCount);
    for (uint32_t i = 0; i < keyCount; ++i) {
      const CMAnimationKEY& key = track.AnimationKeys[i];
      // Keys lie one after another behind the header, so their field offsets count from the start
      // of the key.
      uint32_t at = chunk.HeaderSize() + i * CM_KEY_SIZE;
      chunk.SetWord(at, key.word0);
      chunk.SetWord(at + 4, key.word4);
      // The file holds this value a hundred times larger than the tree does: 0.5 is written as
      // about 50.
      chunk.SetFloat(at + 8, key.scaled[0] / 0.01f);
      chunk.SetWord(at + 12, key.word12);
      chunk.SetWord(at + 16, key.word16);
      chunk.SetMatrix(at + 20, key.matrix);
      chunk.SetColour(at + 68, key.colour);
      // The colour at 68 takes 16 bytes, so the value follows at 84.
      chunk.SetFloat(at + 84, key.value);
    }
    Add(CHUNK_ANIMATION_TRACK_END, CM_HEADER_SIZE);
  }
  void Indices(const std::vector<uint32_t>& indices) {
    uint32_t count = static_cast<uint32_t>(indices.size());
    CMHeaderClass& chunk = Add(CHUNK_INDEX_LIST, CM_LIST_HEADER, count * 4);
    chunk.SetWord(20, count);
    chunk.SetData(indices.data(), count * 4);
  }
  // A map is read back only when its second text is not empty (id 0).
  void Map(CMHeaderClass& chunk, uint32_t offset, const std::optional<CMMapStruct>& map) {
    // Both ids then stay 0, which a reader takes as no map.
    if (!map) return;
    chunk.SetText(offset, map->first);
    chunk.SetText(offset + 4, map->second);
  }
  void Material(const CMMaterialStruct& material) {
    CMHeaderClass& chunk = Add(CHUNK_MATERIAL, CM_MATERIAL_HEADER);
    chunk.SetText(20, material.name);
    chunk.SetText(24, material.secondName);
    chunk.SetWord(28, material.word28);
    // Three colours of 16 bytes fill 32 to 79, and the first map starts at 80. Each map has 56
    // bytes before the next, of which the two ids set the first 8 and the rest stay zero.
    for (int i = 0; i < 3; ++i) chunk.SetARGB(32 + 16 * i, material.colours[i]);
    Map(chunk, 80, material.diffuseMap);
    Map(chunk, 136, material.selfillumMap);
    Map(chunk, 192, material.opacityMap);
    Indices(material.indices);
    Add(CHUNK_MATERIAL_END, CM_HEADER_SIZE);
  }
  void GeomObject(const GeomObjStruct& object) {
    CMHeaderClass& chunk = Add(CHUNK_GEOMOBJ, CM_GEOMOBJ_HEADER, 0, object.names.thirdName);
    Names(chunk, object.names);
    for (int i = 0; i < 5; ++i) chunk.SetVector(28 + 12 * i, object.vectors[i]);
    chunk.SetMatrix(88, object.matrix);
    chunk.SetARGB(136, object.colour);
    // Root and track come between the object's chunk and its vertices, and are left out when the
    // object has none.
    if (object.animationRoot) Root(*object.animationRoot);
    if (object.track) Track(*object.track);
    uint32_t vertexCount = static_cast<uint32_t>(object.vertices.size());
    CMHeaderClass& vertexList = Add(CHUNK_VERTEX_LIST, CM_LIST_HEADER, vertexCount * CM_VERTEX_SIZE);
    vertexList.SetWord(20, vertexCount);
    vertexList.SetWord(24, CM_VERTEX_SIZE);
    vertexList.SetData(object.vertices.data(), vertexCount * CM_VERTEX_SIZE);
    if (!object.uv2.empty()) {
      uint32_t count = static_cast<uint32_t>(object.uv2.size());
      CMHeaderClass& uv2 = Add(CHUNK_UV2_LIST, CM_UV2_HEADER, count * CM_UV2_SIZE);
      uv2.SetWord(20, count);
      uv2.SetWord(24, CM_UV2_SIZE);
      uv2.SetWord(28, 1);
      uv2.SetData(object.uv2.data(), count * CM_UV2_SIZE);
    }
    Indices(object.indices);
    // A list that is present but empty still gets its begin and end chunks; an absent one gets
    // neither.
    if (object.materials) {
      Add(CHUNK_MATERIAL_LIST, CM_HEADER_SIZE);
      for (const CMMaterialStruct& material : *object.materials) Material(material);
      Add(CHUNK_MATERIAL_LIST_END, CM_HEADER_SIZE);
    }
    Add(CHUNK_GEOMOBJ_END, CM_HEADER_SIZE);
  }
  // A list chunk, one record chunk per item with its optional track, the end chunks.
  template <typename T, typename Fill>
  void List(const std::vector<T>& items, uint32_t listType, uint32_t listEnd, uint32_t itemType, uint32_t itemEnd,
            uint32_t headerSize, Fill fill) {
    if (items.empty()) return;
    Add(listType, CM_HEADER_SIZE);
    for (const T& item : items) {
      CMHeaderClass& chunk = Add(itemType, headerSize, 0, item.names.thirdName);
      Names(chunk, item.names);
      // Names has set the fields at 20 and 24, so fill takes care of those from 28 on. It runs
      // before the track, whose chunks come between the item and its end chunk.
      fill(chunk, item);
      if (item.track) Track(*item.track);
      Add(itemEnd, CM_HEADER_SIZE);
    }
    Add(listEnd, CM_HEADER_SIZE);
  }
  void WriteToFile(std::FILE* file) { stream_.WriteToFile(file); }

 private:
  CMStringsClass& strings_;
  CMFileStream stream_;
};

}  // namespace

bool CMSaveTree(const CMTreeClass& tree, const std::string& fileName) {
  // Declared before the chunks, which keep a reference to it.
  CMStringsClass strings;
  TreeChunks chunks(strings);
  // Comes first for the table's sake as well: its empty name takes id 0.
  CMHeaderClass& scene = chunks.Add(CHUNK_SCENE, CM_SCENE_HEADER);
  scene.SetText(20, tree.sceneName);
  scene.SetARGB(24, tree.sceneColor);
  for (const GeomObjStruct& object : tree.geomObjects) chunks.GeomObject(object);
  chunks.List(tree.helpers, CHUNK_HELPER_LIST, CHUNK_HELPER_LIST_END, CHUNK_HELPER, CHUNK_HELPER_END, CM_HELPER_HEADER,
              [](CMHeaderClass& chunk, const CMHelperStruct& helper) {
                chunk.SetVector(28, helper.position);
                chunk.SetMatrix(40, helper.matrix);
              });
  chunks.List(tree.lights, CHUNK_LIGHT_LIST, CHUNK_LIGHT_LIST_END, CHUNK_LIGHT, CHUNK_LIGHT_END, CM_LIGHT_HEADER,
              [](CMHeaderClass& chunk, const CMLightStruct& light) {
                chunk.SetVector(28, light.position);
                chunk.SetWord(40, light.word40);
                chunk.SetColour(44, light.colour);
              });
  chunks.List(tree.CameraList, CHUNK_CAMERA_LIST, CHUNK_CAMERA_LIST_END, CHUNK_CAMERA, CHUNK_CAMERA_END,
              CM_CAMERA_HEADER, [](CMHeaderClass& chunk, const CMCameraStruct& camera) {
                chunk.SetText(28, camera.fourthName);
                // These words end at byte 43; bytes 44 to 55 are not set and stay zero before the
                // matrix at 56.
                for (int i = 0; i < 3; ++i) chunk.SetWord(32 + 4 * i, camera.words32[i]);
                chunk.SetMatrix(56, camera.matrix);
                for (int i = 0; i < 4; ++i) chunk.SetWord(104 + 4 * i, camera.words104[i]);
              });
  for (const BoundingSphereStruct& sphere : tree.spheres) {
    CMHeaderClass& chunk = chunks.Add(CHUNK_BSPHERE, CM_BSPHERE_HEADER, 0, sphere.names.thirdName);
    chunks.Names(chunk, sphere.names);
    chunk.SetVector(28, sphere.localCentre);
    chunk.SetFloat(40, sphere.localRadius);
    chunk.SetMatrix(44, sphere.matrix);
  }
  if (!tree.shapes.empty()) {
    chunks.Add(CHUNK_SHAPE_LIST, CM_HEADER_SIZE);
    for (const CMShapeStruct& shape : tree.shapes) {
      uint32_t pointCount = static_cast<uint32_t>(shape.points.size());
      CMHeaderClass& chunk =
          chunks.Add(CHUNK_SHAPE, CM_SHAPE_HEADER, pointCount * CM_POINT_SIZE, shape.names.thirdName);
      chunks.Names(chunk, shape.names);
      chunk.SetText(28, shape.fourthName);
      // Six words fill 32 to 55, the matrix 56 to 103, and the point count follows at 104.
      for (int i = 0; i < 6; ++i) chunk.SetWord(32 + 4 * i, shape.words[i]);
      chunk.SetMatrix(56, shape.matrix);
      chunk.SetWord(104, pointCount);
      chunk.SetData(shape.points.data(), pointCount * CM_POINT_SIZE);
      chunks.Add(CHUNK_SHAPE_END, CM_HEADER_SIZE);
    }
    chunks.Add(CHUNK_SHAPE_LIST_END, CM_HEADER_SIZE);
  }
  if (tree.animationRoot) chunks.Root(*tree.animationRoot);
  for (const CMAnimationTrackStruct& track : tree.tracks) chunks.Track(track);

  // Opened only now, so an existing file is not emptied until the new chunks are ready in memory.
  std::FILE* file = createFile(fileName);
  if (!file) {
    CMError("CMSaveTree: cannot create " + fileName);
    return false;
  }
  chunks.WriteToFile(file);
  // The table is complete by now, as every field was filled while the chunks were built.
  strings.WriteToFile(file);
  CMHeaderClass end;
  end.InitWithNameId(CHUNK_FILE_END, CM_HEADER_SIZE, 0, 0, 1);
  end.WriteToFile(file);
  bool written = std::ferror(file) == 0;
  // fclose stands first so that it runs even after a write error; the other way round, the
  // short-circuit would leave the file open.
  written = std::fclose(file) == 0 && written;
  if (!written) CMError("CMSaveTree: error writing " + fileName);
  return written;
}
