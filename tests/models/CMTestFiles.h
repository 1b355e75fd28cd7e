// Helpers of the CM tests: file images as strings, chunk lookup and
// patching, loading that turns a fatal report into its message.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "models/CM_Format.h"
#include "models/CM_Parser.h"
#include "models/CM_Writer.h"
#include "platform/PL_System.h"
#include "tests/support/TestSupport.h"

namespace cm_test {

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& image) {
  std::ofstream(path, std::ios::binary) << image;
}

inline uint32_t Word(const std::string& image, size_t at) {
  uint32_t value;
  std::memcpy(&value, image.data() + at, 4);
  return value;
}

inline void SetWord(std::string& image, size_t at, uint32_t value) {
  std::memcpy(image.data() + at, &value, 4);
}

// Offset of the nth chunk of `type`, walking whole chunks from the start.
inline size_t ChunkAt(const std::string& image, uint32_t type, int nth = 0) {
  for (size_t at = 0; at + CM_HEADER_SIZE <= image.size(); at += Word(image, at) + size_t{Word(image, at + 4)})
    if (Word(image, at + CM_OFS_TYPE) == type && nth-- == 0) return at;
  ADD_FAILURE() << "no chunk " << type;
  return 0;
}

inline size_t ChunkEnd(const std::string& image, size_t at) {
  return at + Word(image, at) + Word(image, at + 4);
}

// A chunk of `type` with a zeroed header of `headerSize` bytes and `data`.
inline std::string Chunk(uint32_t type, uint32_t headerSize = CM_HEADER_SIZE, const std::string& data = {}) {
  std::string chunk(headerSize, '\0');
  SetWord(chunk, CM_OFS_HEADERSIZE, headerSize);
  SetWord(chunk, CM_OFS_DATASIZE, static_cast<uint32_t>(data.size()));
  SetWord(chunk, CM_OFS_TYPE, type);
  return chunk + data;
}

// Runs a test body with fatal reports captured and message boxes kept off
// the screen.
class CMTest : public ::testing::Test {
 protected:
  CMTest() : folder_(vesk_test::MakeTempFolder()) { platform::SetHeadless(true); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }

  // Loads the image; returns the fatal message, or "" when it loaded.
  std::string LoadImage(const std::string& image, CMTreeClass& tree, const std::string& name = "test.cm") {
    try {
      tree.LoadFromMemory(reinterpret_cast<const uint8_t*>(image.data()), image.size(), name);
    } catch (const vesk_test::ReportedFatal& fatal) {
      return fatal.what();
    }
    return {};
  }

  vesk_test::ErrorCapture capture_;
  std::string folder_;
};

}  // namespace cm_test
