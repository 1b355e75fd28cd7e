// CM model file layout: a flat little-endian sequence of chunks, each a
// 20-byte header, the chunk's own fields, then data_size bytes of data.
// Children follow their parent in the stream up to the parent's end chunk.
#pragma once

#include <cstdint>

// Chunk header fields, offsets from the chunk start.
inline constexpr uint32_t CM_HEADER_SIZE = 20;
inline constexpr uint32_t CM_OFS_HEADERSIZE = 0;
inline constexpr uint32_t CM_OFS_DATASIZE = 4;
inline constexpr uint32_t CM_OFS_TYPE = 8;
inline constexpr uint32_t CM_OFS_VERSION = 12;
inline constexpr uint32_t CM_OFS_NAMEID = 16;

inline constexpr uint32_t CHUNK_MATERIAL = 0x1;
inline constexpr uint32_t CHUNK_MATERIAL_END = 0x2;
inline constexpr uint32_t CHUNK_GEOMOBJ = 0x4;
inline constexpr uint32_t CHUNK_GEOMOBJ_END = 0x8;
inline constexpr uint32_t CHUNK_VERTEX_LIST = 0x10;
inline constexpr uint32_t CHUNK_SCENE = 0x20;
inline constexpr uint32_t CHUNK_STRING = 0x40;
inline constexpr uint32_t CHUNK_INDEX_LIST = 0x80;
inline constexpr uint32_t CHUNK_MATERIAL_LIST = 0x200;
inline constexpr uint32_t CHUNK_MATERIAL_LIST_END = 0x400;
inline constexpr uint32_t CHUNK_HELPER = 0x800;
inline constexpr uint32_t CHUNK_HELPER_END = 0x1000;
inline constexpr uint32_t CHUNK_STRING_LIST_BEGIN = 0x2000;
inline constexpr uint32_t CHUNK_STRING_LIST_END = 0x4000;
inline constexpr uint32_t CHUNK_HELPER_LIST = 0x8000;
inline constexpr uint32_t CHUNK_HELPER_LIST_END = 0x10000;
inline constexpr uint32_t CHUNK_LIGHT_LIST = 0x40000;
inline constexpr uint32_t CHUNK_LIGHT_LIST_END = 0x80000;
inline constexpr uint32_t CHUNK_LIGHT = 0x100000;
inline constexpr uint32_t CHUNK_LIGHT_END = 0x200000;
inline constexpr uint32_t CHUNK_FILE_END = 0x400000;
inline constexpr uint32_t CHUNK_BSPHERE = 0x800000;
inline constexpr uint32_t CHUNK_CAMERA = 0x1000000;
inline constexpr uint32_t CHUNK_CAMERA_END = 0x2000000;
inline constexpr uint32_t CHUNK_CAMERA_LIST = 0x4000000;
inline constexpr uint32_t CHUNK_CAMERA_LIST_END = 0x8000000;
inline constexpr uint32_t CHUNK_ANIMATION_ROOT = 0x10000000;
inline constexpr uint32_t CHUNK_ANIMATION_TRACK = 0x20000000;
inline constexpr uint32_t CHUNK_ANIMATION_TRACK_END = 0x40000000;
inline constexpr uint32_t CHUNK_SHAPE_LIST = 0x40000001;
inline constexpr uint32_t CHUNK_SHAPE_LIST_END = 0x40000002;
inline constexpr uint32_t CHUNK_SHAPE = 0x40000003;
inline constexpr uint32_t CHUNK_SHAPE_END = 0x40000004;
inline constexpr uint32_t CHUNK_UV2_LIST = 0x40000005;
inline constexpr uint32_t CHUNK_FILE_END_ALT = 0x80000000;  // read as the end, never written

// Header sizes the writer puts; the reader requires at least the bytes it reads.
inline constexpr uint32_t CM_SCENE_HEADER = 60;
inline constexpr uint32_t CM_GEOMOBJ_HEADER = 152;
inline constexpr uint32_t CM_LIST_HEADER = 28;  // vertex and index lists
inline constexpr uint32_t CM_UV2_HEADER = 32;
inline constexpr uint32_t CM_MATERIAL_HEADER = 200;
inline constexpr uint32_t CM_HELPER_HEADER = 88;
inline constexpr uint32_t CM_LIGHT_HEADER = 60;
inline constexpr uint32_t CM_BSPHERE_HEADER = 92;
inline constexpr uint32_t CM_CAMERA_HEADER = 120;
inline constexpr uint32_t CM_SHAPE_HEADER = 108;
inline constexpr uint32_t CM_ROOT_HEADER = 36;
inline constexpr uint32_t CM_TRACK_HEADER = 44;

inline constexpr uint32_t CM_VERTEX_SIZE = 32;  // position, normal, u, v
inline constexpr uint32_t CM_UV2_SIZE = 8;
inline constexpr uint32_t CM_KEY_SIZE = 88;
inline constexpr uint32_t CM_POINT_SIZE = 12;
inline constexpr uint32_t CM_MATRIX_BLOCK = 48;  // 3x3 rows then the translation
inline constexpr uint32_t CM_COLOUR_BLOCK = 16;  // r, g, b, a in 0..1
