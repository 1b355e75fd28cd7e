// The interface colour table: ten numbered ARGB colours that texts name with
// the markup "#1" ... "#9", the desktop's text layer starts with, and the
// scripts change with SETCOLOR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TSysColorTable {
 public:
  static constexpr int32_t kCount = 10;

  TSysColorTable();
  uint32_t GetColor(int32_t index) const;        // outside the table: fatal ("mhl"), 0
  void SetColor(int32_t index, uint32_t color);  // outside the table: ignored
  // The text as 6 or 8 hexadecimal digits (6 digits get alpha 0xFF); an index
  // outside the table is a level-2 fault of the interface.
  void SetColorValue(int32_t index, const std::string& text);

 private:
  std::vector<uint32_t> colors_;
};

extern TSysColorTable* gSysColorTable;
