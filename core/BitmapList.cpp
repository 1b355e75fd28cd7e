/*
 * Keeps decoded bitmaps in the order they were loaded and lets scripts clear the list or add files
 * to it. An ADD command resolves the path, decodes the file and appends its image under that path.
 */
#include "core/BitmapList.h"

#include <stdexcept>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/Paths.h"
#include "core/ScriptFunctions.h"
#include "platform/PL_Files.h"

TBitmapList* gBitmapList = new TBitmapList();

void TBitmapList::Add(std::unique_ptr<d3dx::Image> bitmap, const std::string& name) {
  // Names are not compared, so loading one file twice gives two entries.
  entries_.push_back({std::move(bitmap), name});
}

void TBitmapList::Clear() {
  entries_.clear();
}

TBMap& TBitmapList::GetBMap(int index) {
  if (index < 0 || index >= Count()) {
    ReportError("TBitmapList.GetBMap fault - wrong index: " + IntToText(index), "mhl");
    // A reference must refer to an entry, so a bad index throws even when the report returns.
    // References handed out earlier can become invalid after Add or Clear.
    throw std::out_of_range("TBitmapList.GetBMap");
  }
  return entries_[index];
}

void TBitmapList::LoadBitMap(const std::string& path) {
  if (!platform::FileExists(path)) {
    ReportError("TBitmapList.LoadBitMap fault - wrong filename: " + path, "mhl");
    return;
  }
  std::string bytes;
  d3dx::DecodedFile decoded;
  std::string error;
  // The checks run in order: read, decode, then file kind. An image that decodes but is not a BMP
  // is refused as well.
  if (!platform::ReadWholeFile(path, bytes) ||
      !d3dx::DecodeImageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded, error) ||
      decoded.info.fileKind != d3dx::kFileBmp || decoded.levels.empty())
    throw std::runtime_error("TBitmapList.LoadBitMap: not a bitmap: " + path + " " + error);
  Add(std::make_unique<d3dx::Image>(std::move(decoded.levels[0])), path);
}

int engine_BitMapList(lua_State* state) {
  return GuardedScriptWork("engine_BitMapList fault...", [&] {
    if (ScriptArgCount(state) < 1) {
      ReportError("engine_BitMapList fault - parameters not found", "mhl");
      return 0;
    }
    // Commands are compared exactly, so "add" is reported as unknown.
    std::string command = ScriptArgText(state, 1);
    if (command == "CLEAR") {
      gBitmapList->Clear();
    } else if (command == "ADD") {
      if (ScriptArgCount(state) < 2) {
        ReportError("engine_BitMapList fault - filename not found", "mhl");
        return 0;
      }
      // The path is joined to gDataPath with no separator added.
      gBitmapList->LoadBitMap(gDataPath + ScriptArgText(state, 2));
    } else if (command == "GET") {
      ReportError(" Команда engine_BitMapList(GET) временно отключена ...", "mhl");
    } else {
      ReportError("engine_BitMapList fault - unknow command: " + command, "mhl");
    }
    return 0;
  });
}

void RegisterBitmapListScriptFunctions() {
  RegisterScriptFunction<engine_BitMapList>("engine_BitMapList");
}
