// The global list of bitmaps that scripts load from files (engine_BitMapList).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/D3DX_Image.h"

struct lua_State;

struct TBMap {
  std::unique_ptr<d3dx::Image> bitmap;  // ARGB pixels, top row first
  std::string name;                     // the file it came from
};

class TBitmapList {
 public:
  void Add(std::unique_ptr<d3dx::Image> bitmap, const std::string& name);
  void Clear();
  TBMap& GetBMap(int index);                 // fatal outside 0 .. count - 1
  void LoadBitMap(const std::string& path);  // fatal for a missing file; a file that is no bitmap throws
  int Count() const { return static_cast<int>(entries_.size()); }

 private:
  std::vector<TBMap> entries_;
};

extern TBitmapList* gBitmapList;

int engine_BitMapList(lua_State* state);
void RegisterBitmapListScriptFunctions();
