/*
 * Turns a CM model image into the records of a CMTreeClass, converts colours and matrices between
 * their stored and engine forms, and finds records by name. A load opens the file or takes a
 * memory image, wraps it in a CMReader and runs two passes. The first collects the string table
 * and must come first, because the second resolves every name through GetStrByID as it fills the
 * lists. The reader keeps a file position that only readHeader, skip and seekChunk move, while
 * field reads go by absolute offsets from a chunk's start. A fault goes through CMFatal, whose
 * exception makes parseTree empty the record lists before passing it on. After a good parse the
 * universal helpers are rebuilt from the finished lists.
 */
#include "models/CM_Parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "models/CM_Format.h"
#include "platform/PL_Files.h"

// Words, floats and whole vertex or index records are copied byte for byte from the file with no
// swapping, so a big-endian build would read wrong sizes and counts.
static_assert(std::endian::native == std::endian::little, "CM files are read in place as little-endian");

namespace {

// Set while a caller that can recover (a cache it may rebuild) loads a file.
thread_local bool quietFaults = false;

}  // namespace

// In quiet mode only the exception carries the message; TryLoadFromFile catches it and hands the
// text to its caller.
void CMFatal(const std::string& message) {
  if (!quietFaults) ReportError(message, "mhl");
  // The reporter's halt does not come back in the game; a test or fuzz
  // handler that does must still not go on with a half-done model.
  throw std::runtime_error(message);
}

namespace {

// The bytes of its own fields that the reader takes from a chunk of `type`.
uint32_t minimumHeaderSize(uint32_t type) {
  // Types without a case have no fields read beyond the common header, so that header is all they
  // must hold. A new chunk type whose own fields are read needs a case here, since field() does
  // not check offsets itself.
  switch (type) {
    case CHUNK_SCENE:
      return 40;
    case CHUNK_GEOMOBJ:
      return CM_GEOMOBJ_HEADER;
    case CHUNK_VERTEX_LIST:
    case CHUNK_INDEX_LIST:
      return CM_LIST_HEADER;
    case CHUNK_UV2_LIST:
      return CM_UV2_HEADER;
    case CHUNK_MATERIAL:
      return CM_MATERIAL_HEADER;
    case CHUNK_HELPER:
      return CM_HELPER_HEADER;
    case CHUNK_LIGHT:
      return CM_LIGHT_HEADER;
    case CHUNK_BSPHERE:
      return CM_BSPHERE_HEADER;
    case CHUNK_CAMERA:
      return CM_CAMERA_HEADER;
    case CHUNK_SHAPE:
      return CM_SHAPE_HEADER;
    case CHUNK_ANIMATION_ROOT:
      return CM_ROOT_HEADER;
    case CHUNK_ANIMATION_TRACK:
      return CM_TRACK_HEADER;
    default:
      return CM_HEADER_SIZE;
  }
}

// A header and its place in the file. Offsets are 64-bit, so two large 32-bit sizes cannot wrap to
// a small end: a start of 100 with header 40 and data 60 gives data at 140 and an end at 200.
struct Chunk {
  uint64_t start = 0;
  uint32_t headerSize = 0;
  uint32_t dataSize = 0;
  uint32_t type = 0;
  uint32_t nameId = 0;
  uint64_t DataStart() const { return start + headerSize; }
  uint64_t End() const { return start + headerSize + static_cast<uint64_t>(dataSize); }
};

// Headers are read through a window of the file: a model fits in one, and
// a large model's lists bypass it straight into their records.
constexpr uint64_t kWindowSize = 64 * 1024;
// Bytes per step in readRecords, rounded down to whole records: 131072 indices of 4 bytes, or
// 43690 points of 12 bytes.
constexpr size_t kRecordBlock = 512 * 1024;

// Walks a file image in memory or an open file. Every chunk is checked
// against the file's size before any of its bytes are used: the header holds
// the fields its type has, the data lies inside the file, and the data of a
// list is exactly count x record size.
class CMReader {
 public:
  // The window covers the whole image and is never refilled, so `data` must stay alive until both
  // passes are done. Strings and records are copied out of it.
  CMReader(const uint8_t* data, size_t size, CMTreeClass& tree)
      : window_(data), windowSize_(size), size_(size), tree_(tree), fileName_(tree.fileName) {}
  // `file` is open, unbuffered, and holds `size` bytes.
  CMReader(std::filebuf& file, uint64_t size, CMTreeClass& tree)
      : file_(&file),
        filePos_(~uint64_t{0}),
        windowStore_(std::make_unique_for_overwrite<uint8_t[]>(std::min(size, kWindowSize))),
        window_(windowStore_.get()),
        size_(size),
        tree_(tree),
        fileName_(tree.fileName) {}

  // Must run before ReadMainPass, which looks up string ids in the table this one fills.
  void ReadStringTable();
  void ReadMainPass();

 private:
  // When the header itself is cut off, no type has been read yet and the report shows type 0.
  [[noreturn]] void badChunk(const Chunk& chunk, const std::string& reason) const {
    CMFatal("CMTreeClass.LoadFromFile: bad chunk " + IdToHex8(chunk.type) + " at offset " +
            std::to_string(chunk.start) + " in " + fileName_ + ": " + reason);
  }

  // Reads the header at the current position and moves past it.
  Chunk readHeader() {
    // This is also how a file that lacks its end chunk, or a list that lacks its closing chunk,
    // stops: the loops run on until no byte is left.
    if (pos_ >= size_) CMFatal("FileRead(CMFile,pchunk^,HeaderSize)=0");
    Chunk chunk = peekHeader(pos_);
    pos_ = chunk.DataStart();
    return chunk;
  }

  // Reads and checks a header without moving the position. Once it returns, the type's own fields
  // and all of the data are known to lie inside the file, which the unchecked reads by offset rely
  // on.
  Chunk peekHeader(uint64_t at) const {
    Chunk chunk;
    chunk.start = at;
    if (at + CM_HEADER_SIZE > size_) badChunk(chunk, "the header runs past the end of the file");
    chunk.headerSize = word(at + CM_OFS_HEADERSIZE);
    chunk.dataSize = word(at + CM_OFS_DATASIZE);
    chunk.type = word(at + CM_OFS_TYPE);
    chunk.nameId = word(at + CM_OFS_NAMEID);
    uint32_t minimum = minimumHeaderSize(chunk.type);
    // A header longer than the minimum is accepted; the data then starts after its real size, not
    // after the fields known here.
    if (chunk.headerSize < minimum)
      badChunk(chunk, "header size " + std::to_string(chunk.headerSize) + " is below " + std::to_string(minimum));
    if (chunk.End() > size_) badChunk(chunk, "its end lies past the end of the file");
    return chunk;
  }

  void requireData(const Chunk& chunk, uint32_t count, uint32_t recordSize) const {
    // Multiplied in 64 bits: 0x40000000 records of 4 bytes would wrap to 0 in 32 bits and match an
    // empty chunk. Passing this check also bounds the count by the file's size, so it has to come
    // before any allocation sized by the count.
    if (static_cast<uint64_t>(count) * recordSize != chunk.dataSize)
      badChunk(chunk, "data size " + std::to_string(chunk.dataSize) + " is not " + std::to_string(count) + " x " +
                          std::to_string(recordSize));
  }

  // Goes to an absolute end, so calling it twice does no harm. For a chunk with children it must
  // be called before they are read, as a later call would move back to the first child.
  void skip(const Chunk& chunk) { pos_ = chunk.End(); }

  // `n` bytes at `at`, which the caller checked lie in the file; n <= kWindowSize.
  const uint8_t* bytes(uint64_t at, uint64_t n) const {
    // The pointer holds only until the next call that refills the window, so callers copy the
    // bytes out before reading anything else.
    if (at >= windowStart_ && at + n <= windowStart_ + windowSize_) return window_ + (at - windowStart_);
    if (!file_) CMFatal("CMTreeClass.LoadFromFile: read past the end of " + fileName_);
    // The new window starts exactly at the wanted byte and is cut at the end of the file: at
    // 140000 in a file of 150000 bytes it holds 10000. Reading mostly runs forward, so nothing
    // before that byte is kept.
    windowSize_ = std::min(kWindowSize, size_ - at);
    readFile(at, windowStore_.get(), windowSize_);
    windowStart_ = at;
    return window_;
  }
  // Copies `n` bytes at `at` to `out`: what the window holds from it, the
  // rest straight from the file.
  void copyOut(uint64_t at, uint64_t n, void* out) const {
    auto* to = static_cast<uint8_t*>(out);
    // With a window over 0 to 65536, a list of 20000 bytes at 60000 takes 5536 bytes from memory
    // and the other 14464 from the file.
    if (at >= windowStart_ && at < windowStart_ + windowSize_) {
      uint64_t part = std::min(n, windowStart_ + windowSize_ - at);
      std::memcpy(to, window_ + (at - windowStart_), part);
      to += part;
      at += part;
      n -= part;
    }
    if (n == 0) return;
    if (!file_) CMFatal("CMTreeClass.LoadFromFile: read past the end of " + fileName_);
    // Goes directly to the destination and leaves the window as it was, so headers already in it
    // can still be read without going back to the file.
    readFile(at, to, n);
  }
  // Reads exactly `n` bytes or fails; a short read counts as a fault.
  void readFile(uint64_t at, uint8_t* out, uint64_t n) const {
    const auto offset = static_cast<std::streamoff>(at);
    // The seek is left out when the last read ended right here, as it does between consecutive
    // blocks of a list.
    bool done = filePos_ == at || file_->pubseekpos(offset, std::ios::in) == offset;
    // Unknown while the read is under way; the position is recorded again only after all bytes
    // have arrived.
    filePos_ = ~uint64_t{0};
    done = done && file_->sgetn(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n)) ==
                       static_cast<std::streamsize>(n);
    if (!done) CMFatal("CMTreeClass.LoadFromFile: Cant read file: " + fileName_);
    filePos_ = at + n;
  }
  // Copied through memcpy because chunk fields need not be aligned.
  uint32_t word(uint64_t at) const {
    uint32_t value;
    std::memcpy(&value, bytes(at, 4), 4);
    return value;
  }
  // Counted from the chunk's start, so it works before or after skip moved the position. The
  // offset must lie within the minimum header of the chunk's type.
  uint32_t field(const Chunk& chunk, uint32_t offset) const { return word(chunk.start + offset); }
  float floatField(const Chunk& chunk, uint32_t offset) const { return std::bit_cast<float>(field(chunk, offset)); }
  std::string text(const Chunk& chunk, uint32_t offset) const { return tree_.GetStrByID(field(chunk, offset)); }
  D3DVECTOR vec3(uint64_t at) const {
    return {std::bit_cast<float>(word(at)), std::bit_cast<float>(word(at + 4)), std::bit_cast<float>(word(at + 8))};
  }
  D3DVECTOR vec3Field(const Chunk& chunk, uint32_t offset) const { return vec3(chunk.start + offset); }
  // Takes 48 bytes: four rows of three floats.
  D3DMATRIX matrix(uint64_t at) const {
    float block[12];
    std::memcpy(block, bytes(at, sizeof(block)), sizeof(block));
    return CMMatrixFromBlock(block);
  }
  D3DCOLORVALUE colourValue(uint64_t at) const {
    D3DCOLORVALUE colour;
    std::memcpy(&colour, bytes(at, sizeof(colour)), sizeof(colour));
    return colour;
  }
  // The file keeps four floats in the order red, green, blue, alpha; they are packed into one
  // 32-bit colour.
  D3DCOLOR argbField(const Chunk& chunk, uint32_t offset) const {
    float rgba[4];
    std::memcpy(rgba, bytes(chunk.start + offset, sizeof(rgba)), sizeof(rgba));
    return CMColourToARGB(rgba);
  }
  // Two ids come from the type's own fields and the third from the common header. Each must be in
  // the string table, or the whole load fails.
  CMNames names(const Chunk& chunk) const { return {text(chunk, 20), text(chunk, 24), tree_.GetStrByID(chunk.nameId)}; }
  // The list's records in place, a block at a time: each block is read into
  // its place while the block is still in the cache from being cleared, and
  // `onBlock` sees it there.
  template <typename T, typename OnBlock>
  void readRecords(const Chunk& chunk, uint32_t count, std::vector<T>& items, OnBlock onBlock) const {
    // T must have the very layout of the file's record, since the bytes land in it unconverted.
    // The caller has already matched the count to the data size.
    constexpr size_t kPerBlock = kRecordBlock / sizeof(T);
    items.clear();
    // Reserving everything first means the resize of each block never moves the records already
    // read.
    items.reserve(count);
    while (items.size() < count) {
      size_t first = items.size();
      size_t n = std::min<size_t>(kPerBlock, count - first);
      items.resize(first + n);
      copyOut(chunk.DataStart() + first * sizeof(T), n * sizeof(T), items.data() + first);
      onBlock(items.data() + first, n);
    }
  }
  template <typename T>
  void readRecords(const Chunk& chunk, uint32_t count, std::vector<T>& items) const {
    readRecords(chunk, count, items, [](const T*, size_t) {});
  }
  // Indices read after the object's vertices are checked against them
  // while still in the cache; the object's check walks its lists again only
  // when that did not clear them all.
  void readIndices(const Chunk& chunk, std::vector<uint32_t>& indices) {
    // Fills `indices` anew, so a second list in the same object or material replaces the first. It
    // does not move the position; the caller skips the chunk.
    uint32_t count = field(chunk, 20);
    requireData(chunk, count, 4);
    if (count % 3) badChunk(chunk, "index count " + std::to_string(count) + " is not whole triangles");
    indicesRead_ = true;
    // With no vertices yet there is nothing to compare with, so the decision is left to
    // checkGeomObject once the object is complete.
    if (!vertexCount_) indicesFit_ = false;
    uint32_t limit = vertexCount_.value_or(0);
    uint32_t over = 0;
    readRecords(chunk, count, indices, [&](const uint32_t* block, size_t n) {
      // Collects the result without a branch. With 3 vertices the indices 0, 2, 3 give 0, 0, 1,
      // and the list is marked as not fitting.
      for (size_t i = 0; i < n; ++i) over |= static_cast<uint32_t>(block[i] >= limit);
    });
    if (over) indicesFit_ = false;
  }

  void seekChunk(uint32_t type);
  void readGeomObject(const Chunk& chunk);
  void checkGeomObject(const GeomObjStruct& object, const Chunk& chunk) const;
  CMMaterialStruct readMaterial(const Chunk& chunk);
  CMAnimationTrackStruct readTrack(const Chunk& chunk);
  CMAnimationRootStruct readRoot(const Chunk& chunk) { return {names(chunk), {field(chunk, 28), field(chunk, 32)}}; }
  // A list of records of `itemType`, each with an optional track among its
  // children; other chunks in the list are skipped.
  template <typename T, typename Fill>
  void readRecordList(uint32_t listEnd, uint32_t itemType, uint32_t itemEnd, std::vector<T>& list, Fill fill) {
    // The fields are read and the item skipped before its children, so that the inner loop starts
    // at the first child. A later track among the children replaces an earlier one.
    readChildren(listEnd, [&](const Chunk& chunk) {
      if (chunk.type != itemType) return skip(chunk);
      T record;
      record.names = names(chunk);
      fill(chunk, record);
      skip(chunk);
      readChildren(itemEnd, [&](const Chunk& child) {
        if (child.type == CHUNK_ANIMATION_TRACK)
          record.track = readTrack(child);
        else
          skip(child);
      });
      list.push_back(std::move(record));
    });
  }
  void readShapeList();
  // Runs `onChild` on every chunk up to the chunk of type `endType`, which is skipped.
  template <typename OnChild>
  void readChildren(uint32_t endType, OnChild onChild) {
    // `onChild` must leave the position at the next sibling: either by skipping the chunk, or by
    // also reading its children through their own end chunk. Otherwise the next header would be
    // read from the middle of data.
    for (;;) {
      Chunk child = readHeader();
      if (child.type == endType) {
        skip(child);
        return;
      }
      onChild(child);
    }
  }

  std::filebuf* file_ = nullptr;  // null: the whole file is the window
  mutable uint64_t filePos_ = 0;  // the file's read position, all ones when unknown
  std::unique_ptr<uint8_t[]> windowStore_;
  // Points at the caller's image or into windowStore_; windowStart_ is the file offset of its
  // first byte.
  const uint8_t* window_;
  // Mutable, as the window's size below, because the const field readers refill the window when
  // they need to.
  mutable uint64_t windowStart_ = 0;
  mutable uint64_t windowSize_ = 0;
  uint64_t size_;
  std::optional<uint32_t> vertexCount_;  // of the object being read, once its vertices are
  bool indicesRead_ = false;
  // True as long as every index list of the current object was found to fit the vertices the
  // object still has. Within an object it is only ever cleared; readGeomObject sets it again.
  bool indicesFit_ = true;
  CMTreeClass& tree_;
  // Refers to the tree's own string, so the tree must outlive the reader and keep its name during
  // the parse.
  const std::string& fileName_;
  uint64_t pos_ = 0;
};

// The chunk at the start position is never examined, so a string list that
// opens the file is not found.
void CMReader::seekChunk(uint32_t type) {
  for (;;) {
    // Steps over the current chunk before testing, and leaves the position on the header of the
    // found chunk, not behind it.
    pos_ = peekHeader(pos_).End();
    if (pos_ + 12 > size_ || word(pos_ + CM_OFS_TYPE) == 0) CMFatal("Zero chunk type in " + fileName_);
    if (word(pos_ + CM_OFS_TYPE) == type) return;
  }
}

void CMReader::ReadStringTable() {
  // The order of the strings is their numbering: the first one stored gets id 0. A string dropped
  // or added out of turn would shift the names of all records.
  pos_ = 0;
  seekChunk(CHUNK_STRING_LIST_BEGIN);
  skip(readHeader());
  readChildren(CHUNK_STRING_LIST_END, [&](const Chunk& chunk) {
    // bytes() can serve at most one window, so longer strings take the other branch and are copied
    // piece by piece. In both, the text ends at the first zero byte or, without one, at the end of
    // the data.
    if (chunk.type == CHUNK_STRING && chunk.dataSize <= kWindowSize) {
      const char* chars = reinterpret_cast<const char*>(bytes(chunk.DataStart(), chunk.dataSize));
      tree_.StringsList.emplace_back(chars, ::strnlen(chars, chunk.dataSize));
    } else if (chunk.type == CHUNK_STRING) {
      std::string& text = tree_.StringsList.emplace_back(chunk.dataSize, '\0');
      copyOut(chunk.DataStart(), chunk.dataSize, text.data());
      text.resize(::strnlen(text.data(), text.size()));
    }
    skip(chunk);
  });
}

// Starts again from the top of the file; chunks of no interest here, the string table's among
// them, fall to the default case. The pass ends only at one of the two end chunks, and running out
// of bytes first is a fault.
void CMReader::ReadMainPass() {
  pos_ = 0;
  for (;;) {
    Chunk chunk = readHeader();
    switch (chunk.type) {
      case CHUNK_SCENE:
        tree_.sceneName = text(chunk, 20);
        tree_.sceneColor = argbField(chunk, 24);
        skip(chunk);
        break;
      case CHUNK_GEOMOBJ:
        readGeomObject(chunk);
        break;
      case CHUNK_HELPER_LIST:
        readRecordList(CHUNK_HELPER_LIST_END, CHUNK_HELPER, CHUNK_HELPER_END, tree_.helpers,
                       [&](const Chunk& item, CMHelperStruct& helper) {
                         // Three floats at 28 end at 40, where the matrix begins.
                         helper.position = vec3Field(item, 28);
                         helper.matrix = matrix(item.start + 40);
                       });
        break;
      case CHUNK_LIGHT_LIST:
        readRecordList(CHUNK_LIGHT_LIST_END, CHUNK_LIGHT, CHUNK_LIGHT_END, tree_.lights,
                       [&](const Chunk& item, CMLightStruct& light) {
                         light.position = vec3Field(item, 28);
                         light.word40 = field(item, 40);
                         light.colour = colourValue(item.start + 44);
                       });
        break;
      case CHUNK_CAMERA_LIST:
        readRecordList(CHUNK_CAMERA_LIST_END, CHUNK_CAMERA, CHUNK_CAMERA_END, tree_.CameraList,
                       [&](const Chunk& item, CMCameraStruct& camera) {
                         camera.fourthName = text(item, 28);
                         for (int i = 0; i < 3; ++i) camera.words32[i] = field(item, 32 + 4 * i);
                         camera.matrix = matrix(item.start + 56);
                         for (int i = 0; i < 4; ++i) camera.words104[i] = field(item, 104 + 4 * i);
                       });
        break;
      case CHUNK_BSPHERE: {
        BoundingSphereStruct sphere;
        sphere.names = names(chunk);
        sphere.localCentre = vec3Field(chunk, 28);
        sphere.localRadius = floatField(chunk, 40);
        sphere.matrix = matrix(chunk.start + 44);
        tree_.spheres.push_back(std::move(sphere));
        skip(chunk);
        break;
      }
      case CHUNK_ANIMATION_ROOT:  // carries no data; nothing is skipped after it
        // readHeader already stands behind the header, so the next chunk is expected right there.
        tree_.animationRoot = readRoot(chunk);
        break;
      case CHUNK_ANIMATION_TRACK:
        tree_.tracks.push_back(readTrack(chunk));
        break;
      case CHUNK_SHAPE_LIST:
        readShapeList();
        break;
      case CHUNK_FILE_END:
      case CHUNK_FILE_END_ALT:
        return;
      default:
        skip(chunk);
    }
  }
}

void CMReader::readGeomObject(const Chunk& chunk) {
  // These three belong to one object; a vertex count left from the previous object would let wrong
  // indices pass the early check.
  vertexCount_.reset();
  indicesRead_ = false;
  indicesFit_ = true;
  GeomObjStruct object;
  object.names = names(chunk);
  // Five vectors of 12 bytes at 28, 40, 52, 64 and 76 end at 88, where the matrix starts; its 48
  // bytes lead to the colour at 136.
  for (int i = 0; i < 5; ++i) object.vectors[i] = vec3Field(chunk, 28 + 12 * i);
  object.matrix = matrix(chunk.start + 88);
  object.colour = argbField(chunk, 136);
  skip(chunk);
  auto keepMaterial = [&](const Chunk& child) {
    CMMaterialStruct material = readMaterial(child);
    // The list comes into being with the first material chunk even when that material has no
    // triangles and is dropped. A present but empty list thus differs from an object without
    // materials.
    if (!object.materials) object.materials.emplace();
    if (!material.indices.empty()) object.materials->push_back(std::move(material));
  };
  readChildren(CHUNK_GEOMOBJ_END, [&](const Chunk& child) {
    switch (child.type) {
      case CHUNK_MATERIAL:
        keepMaterial(child);
        break;
      case CHUNK_VERTEX_LIST: {
        uint32_t count = field(child, 20);
        // Vertices are copied as they lie in the file, so a file with another record size cannot
        // be read at all.
        if (field(child, 24) != CM_VERTEX_SIZE) CMFatal("pchvlist.vertex_size<>sizeof(D3DVERTEX)");
        requireData(child, count, CM_VERTEX_SIZE);
        readRecords(child, count, object.vertices);
        // A vertex list after the indices, or a second one, makes the earlier comparison
        // worthless; clearing the flag has the final check walk the lists again.
        if (indicesRead_) indicesFit_ = false;  // checked against other vertices, or none
        vertexCount_ = count;
        skip(child);
        break;
      }
      case CHUNK_INDEX_LIST:
        readIndices(child, object.indices);
        skip(child);
        break;
      case CHUNK_MATERIAL_LIST:
        skip(child);
        // Materials may stand directly under the object or inside a list; both ways end in the
        // same vector, in file order.
        readChildren(CHUNK_MATERIAL_LIST_END, [&](const Chunk& item) {
          if (item.type == CHUNK_MATERIAL)
            keepMaterial(item);
          else
            skip(item);
        });
        break;
      case CHUNK_ANIMATION_ROOT:
        object.animationRoot = readRoot(child);
        break;
      case CHUNK_ANIMATION_TRACK:
        object.track = readTrack(child);
        break;
      case CHUNK_UV2_LIST: {
        uint32_t count = field(child, 20);
        if (field(child, 24) != CM_UV2_SIZE) CMFatal("pchtclist <> 8 (UV in CMParser)");
        if (field(child, 28) != 1) CMFatal("pchtclist.chanal <> 1: not supported");
        requireData(child, count, CM_UV2_SIZE);
        readRecords(child, count, object.uv2);
        skip(child);
        break;
      }
      default:
        skip(child);
    }
  });
  // Waits for the object's end because its lists may come in any order. Only an object that passes
  // enters the tree.
  checkGeomObject(object, chunk);
  tree_.geomObjects.push_back(std::move(object));
}

// Index lists and the second UV set must fit the vertices: the builders
// index the vertex array with them unchecked.
void CMReader::checkGeomObject(const GeomObjStruct& object, const Chunk& chunk) const {
  size_t vertexCount = object.vertices.size();
  // The owner's name is passed as a function so that the text is built only when an index fails.
  auto checkIndices = [&](const std::vector<uint32_t>& indices, auto owner) {
    if (indicesFit_) return;
    for (uint32_t index : indices)
      if (index >= vertexCount)
        badChunk(chunk, owner() + " index " + std::to_string(index) + " is not below the vertex count " +
                            std::to_string(vertexCount));
  };
  auto objectName = [&] { return "object \"" + object.names.name + "\""; };
  checkIndices(object.indices, objectName);
  if (object.materials)
    for (const CMMaterialStruct& material : *object.materials)
      checkIndices(material.indices, [&] { return objectName() + " material \"" + material.name + "\""; });
  // No second UV set is fine; otherwise there must be one pair per vertex, so 24 vertices with 20
  // pairs are refused.
  if (!object.uv2.empty() && object.uv2.size() != vertexCount)
    badChunk(chunk, objectName() + " has " + std::to_string(object.uv2.size()) + " second UV pairs for " +
                        std::to_string(vertexCount) + " vertices");
}

// The three colours lie at 32, 48 and 64, each 16 bytes long, and the first map follows at 80.
CMMaterialStruct CMReader::readMaterial(const Chunk& chunk) {
  CMMaterialStruct material;
  material.name = text(chunk, 20);
  material.secondName = text(chunk, 24);
  material.word28 = field(chunk, 28);
  for (int i = 0; i < 3; ++i) material.colours[i] = argbField(chunk, 32 + 16 * i);
  auto map = [&](uint32_t offset, std::optional<CMMapStruct>& out) {
    // A map counts as present when its second string id is not zero; the first id alone does not
    // make one.
    if (field(chunk, offset + 4) != 0) out = CMMapStruct{text(chunk, offset), text(chunk, offset + 4)};
  };
  map(80, material.diffuseMap);
  map(136, material.selfillumMap);
  map(192, material.opacityMap);
  skip(chunk);
  readChildren(CHUNK_MATERIAL_END, [&](const Chunk& child) {
    // readIndices leaves the position alone, so the skip after it serves index lists and unknown
    // children alike.
    if (child.type == CHUNK_INDEX_LIST) readIndices(child, material.indices);
    skip(child);
  });
  return material;
}

CMAnimationTrackStruct CMReader::readTrack(const Chunk& chunk) {
  CMAnimationTrackStruct track;
  track.names = names(chunk);
  track.firstFrame = floatField(chunk, 28);
  track.lastFrame = floatField(chunk, 32);
  track.word36 = field(chunk, 36);
  uint32_t keyCount = field(chunk, 40);
  // Checked before the resize, so a wrong count ends as a fault instead of a huge allocation.
  requireData(chunk, keyCount, CM_KEY_SIZE);
  track.AnimationKeys.resize(keyCount);
  for (uint32_t i = 0; i < keyCount; ++i) {
    // Within a key the matrix fills bytes 20 to 68, the colour 68 to 84, and the last value
    // follows at 84.
    uint64_t at = chunk.DataStart() + static_cast<uint64_t>(i) * CM_KEY_SIZE;
    CMAnimationKEY& key = track.AnimationKeys[i];
    key.word4 = word(at + 4);
    // One stored number divided by a hundred fills every element of `scaled`: 150 becomes 1.5.
    float scaled = std::bit_cast<float>(word(at + 8)) * 0.01f;
    for (float& f : key.scaled) f = scaled;
    key.word12 = word(at + 12);
    key.matrix = matrix(at + 20);
    key.colour = colourValue(at + 68);
    key.value = std::bit_cast<float>(word(at + 84));
  }
  skip(chunk);
  readChildren(CHUNK_ANIMATION_TRACK_END, [&](const Chunk& child) {
    // A zero type among a track's children is treated as damage at once, whereas other unknown
    // types are skipped.
    if (child.type == 0) CMFatal("animation load:     case pchunk.chunk_type of: 0");
    skip(child);
  });
  return track;
}

void CMReader::readShapeList() {
  readChildren(CHUNK_SHAPE_LIST_END, [&](const Chunk& chunk) {
    if (chunk.type != CHUNK_SHAPE) return skip(chunk);
    CMShapeStruct shape;
    shape.names = names(chunk);
    shape.fourthName = text(chunk, 28);
    // Six words from 32 end at 56, where the matrix starts; its 48 bytes end at the point count at
    // 104.
    for (int i = 0; i < 6; ++i) shape.words[i] = field(chunk, 32 + 4 * i);
    shape.matrix = matrix(chunk.start + 56);
    uint32_t pointCount = field(chunk, 104);
    requireData(chunk, pointCount, CM_POINT_SIZE);
    readRecords(chunk, pointCount, shape.points);
    skip(chunk);
    // Children of a shape are headers only: their data is not stepped over.
    for (;;) {
      // Without a skip the next header is taken from directly behind this one, and the same holds
      // after the shape's end chunk.
      Chunk child = readHeader();
      if (child.type == 0) CMFatal("fff");
      if (child.type == CHUNK_SHAPE_END) break;
    }
    tree_.shapes.push_back(std::move(shape));
  });
}

// Takes the first match in list order, so later records with the same name cannot be reached this
// way. The pointer leads into the vector and is lost when the vector grows or is cleared; without
// a match it is null.
template <typename T>
bool findByName(std::vector<T>& list, const std::string& name, T*& out) {
  for (T& item : list)
    if (SameTextIgnoreCase(item.names.name, name)) {
      out = &item;
      return true;
    }
  out = nullptr;
  return false;
}

// The offset sits in the fourth row, as Direct3D's row vectors need it.
D3DMATRIX identityWithTranslation(const D3DVECTOR& position) {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  m._41 = position.x;
  m._42 = position.y;
  m._43 = position.z;
  return m;
}

// Parses with the reader `makeReader` gives, made inside the guard so that
// its window is reported like any other allocation.
template <typename MakeReader>
void parseTree(CMTreeClass& tree, MakeReader makeReader) {
  try {
    // Two guards, because the inner one turns a failed allocation into a CMFatal exception that
    // the outer one must still see in order to empty the tree.
    try {
      CMReader reader = makeReader();
      reader.ReadStringTable();
      reader.ReadMainPass();
    } catch (const std::bad_alloc&) {
      CMFatal("GetMem... in " + tree.fileName);
    }
  } catch (...) {
    // Nothing half-loaded stays behind for a caller that survives the report.
    tree.sceneName.clear();
    tree.StringsList.clear();
    tree.geomObjects.clear();
    tree.helpers.clear();
    tree.lights.clear();
    tree.spheres.clear();
    tree.CameraList.clear();
    tree.shapes.clear();
    tree.animationRoot.reset();
    tree.tracks.clear();
    throw;
  }
  // Reached only after a complete parse, since it draws on the finished lists.
  tree.BuildUniversalHelpers();
  for (const GeomObjStruct& object : tree.geomObjects)
    if (object.materials && object.materials->size() > 15)
      WriteErrLog("CMParser warning: " + tree.fileName + ", " + object.names.name +
                  ": materials count=" + std::to_string(object.materials->size()));
}

}  // namespace

// The last of the four words from offset 104, kept as raw bits and read here as a float.
float CMCameraStruct::FieldOfView() const {
  return std::bit_cast<float>(words104[3]);
}

// Takes red, green, blue, alpha and puts alpha in the top byte. Adding a half before the cut
// rounds to the nearest step: 0.5 gives 128.
D3DCOLOR CMColourToARGB(const float rgba[4]) {
  uint32_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    float c = rgba[i];
    // Written as a negated test because every comparison with NaN is false; `c < 0` would let NaN
    // through to the integer conversion.
    if (!(c >= 0.0f)) c = 0.0f;  // NaN too: the byte must stay defined
    if (c > 1.0f) c = 1.0f;
    bytes[i] = static_cast<uint32_t>(c * 255.0f + 0.5f);
  }
  return D3DCOLOR_ARGB(bytes[3], bytes[0], bytes[1], bytes[2]);
}

D3DCOLORVALUE CMARGBToColour(D3DCOLOR argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

// Elements 9 to 11 of the block become the translation row.
D3DMATRIX CMMatrixFromBlock(const float block[12]) {
  D3DMATRIX m{};
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) m.m[row][col] = block[row * 3 + col];
  m._44 = 1.0f;
  return m;
}

// The inverse of CMMatrixFromBlock for matrices whose fourth column is 0, 0, 0, 1; any other
// fourth column is lost.
void CMMatrixToBlock(const D3DMATRIX& m, float block[12]) {
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 3; ++col) block[row * 3 + col] = m.m[row][col];
}

void CMTreeClass::LoadFromFile(const std::string& name) {
  fileName = name;
  // The text is looked for anywhere and with its case: "ship" becomes "ship.cm", while "ship.cma"
  // already holds it and stays.
  if (fileName.find(".cm") == std::string::npos) fileName += ".cm";
  std::string path = platform::ResolvePath(fileName);
  if (!platform::FileExists(path)) {
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    CMFatal("CMTreeClass.LoadFromFile: File not found: " + folder + "/" + fileName);
  }
  // Read straight into the records rather than into an image of the file
  // first: copying out of an image doubled the memory a large model touches,
  // and first touches of fresh memory were most of its load time.
  std::filebuf file;
  // Set before opening, since some standard libraries ignore the request on an open file.
  file.pubsetbuf(nullptr, 0);  // the reader's window is the only buffer
  std::streamoff size = -1;
  if (file.open(path, std::ios::in | std::ios::binary)) size = file.pubseekoff(0, std::ios::end, std::ios::in);
  // Covers both a failed open and a failed seek, as either leaves the size at -1.
  if (size < 0) CMFatal("CMTreeClass.LoadFromFile: Cant open file: " + fileName);
  fileDate = platform::FileAge(path);
  WriteLog("Begin loading " + fileName);
  int64_t physKb = 0, pageFileKb = 0;
  GetMemoryState(physKb, pageFileKb);
  fileSize = size;
  // The reader keeps a pointer to `file`, which is a local here, so the parse has to finish before
  // this method returns.
  parseTree(*this, [&] { return CMReader(file, static_cast<uint64_t>(size), *this); });
  LogMemoryStep(physKb, pageFileKb, "CMParser_Load_" + fileName, gLogProvider ? gLogProvider->GetLog() : nullptr);
}

bool CMTreeClass::TryLoadFromFile(const std::string& name, std::string& error) {
  // Applies to this thread only and must be cleared on both ways out, or later fatal faults on the
  // thread would go unreported.
  quietFaults = true;
  try {
    LoadFromFile(name);
  } catch (const std::exception& fault) {
    quietFaults = false;
    error = fault.what();
    return false;
  }
  quietFaults = false;
  return true;
}

// The image is only needed during the call. The file date is not touched here, so a new tree keeps
// -1.
void CMTreeClass::LoadFromMemory(const uint8_t* data, size_t size, const std::string& name) {
  fileName = name;
  fileSize = static_cast<int64_t>(size);
  parseTree(*this, [&] { return CMReader(data, size, *this); });
}

// Flattens four kinds of records into one list: helpers, spheres, objects, then shape points. The
// entries are copies, so a change to the source lists shows only after another call. Only spheres
// carry a radius; the others get 0.
void CMTreeClass::BuildUniversalHelpers() {
  universalHelpers.clear();
  for (const CMHelperStruct& helper : helpers)
    universalHelpers.push_back({helper.names.name, helper.position, identityWithTranslation(helper.position), 0.0f});
  for (const BoundingSphereStruct& sphere : spheres)
    universalHelpers.push_back({sphere.names.name, sphere.localCentre, sphere.matrix, sphere.localRadius});
  for (const GeomObjStruct& object : geomObjects)
    universalHelpers.push_back({object.names.name, object.Position(), object.matrix, 0.0f});
  for (const CMShapeStruct& shape : shapes)
    for (size_t i = 0; i < shape.points.size(); ++i) {
      std::string name = shape.names.name;
      // Point 0 keeps the bare shape name and the others get at least two digits: "path",
      // "path01", "path09", "path10".
      if (i >= 1 && i <= 9)
        name += "0" + std::to_string(i);
      else if (i >= 10)
        name += std::to_string(i);
      universalHelpers.push_back({name, shape.points[i], shape.matrix, 0.0f});
    }
}

// Ids count from 0, so a table of 5 strings accepts 0 to 4; an empty table refuses every id.
std::string CMTreeClass::GetStrByID(uint32_t id) const {
  if (id >= StringsList.size())
    CMFatal("CMTreeClass.GetStrByID: str_id>=StringsList.Count in " + fileName +
            ", count: " + std::to_string(StringsList.size()) + ", id: " + std::to_string(id));
  return StringsList[id];
}

bool CMTreeClass::GetGeomobject(const std::string& name, GeomObjStruct*& out) {
  return findByName(geomObjects, name, out);
}
bool CMTreeClass::GetHelper(const std::string& name, CMHelperStruct*& out) {
  return findByName(helpers, name, out);
}
bool CMTreeClass::GetLight(const std::string& name, CMLightStruct*& out) {
  return findByName(lights, name, out);
}
bool CMTreeClass::GetCamera(const std::string& name, CMCameraStruct*& out) {
  return findByName(CameraList, name, out);
}
bool CMTreeClass::GetAnimationTrack(const std::string& name, CMAnimationTrackStruct*& out) {
  return findByName(tracks, name, out);
}
bool CMTreeClass::GetBoundingSphere(const std::string& name, BoundingSphereStruct*& out) {
  return findByName(spheres, name, out);
}
