// The interface's service object: the frame-time clamp and frame counter of
// the core's frame, the program's version text and the fault output that the
// sound engine logs through.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_Node.h"

class TiTools {
 public:
  // Counts frames (frames per second every accumulated 1000 ms) and, while
  // the clamp is on, cuts the time to maxlag.
  void ClampFrameTime(float& frameTimeMs);
  void ReportText(const std::string& text);  // "errlog.txt" only, no flags
  void ReadVersion();
  const std::string& GetVersion() const { return version_; }
  // The interface's fault output: a full tree dump, then the report; level 2
  // shuts the program down ("mh"), any other level goes on ("m").
  void Fault(const std::string& text, int32_t level);
  // Sets the Lua global slf to the node's name, then runs the text.
  void RunHook(const std::string& nodeName, const std::string& text);
  bool IsDoubleClick() const;    // the desktop's double-click flag
  uint8_t GetModifiers() const;  // the desktop's live modifier flags
  // One interface description command, engine_Desktop's arguments as texts:
  // a node's hook or command, a property assignment, or delete, update and
  // insert. `fault` comes back set when a node lookup failed.
  void RunScript(uint8_t& fault, const std::vector<std::string>& tokens);
  int32_t TextWidth(const std::u16string& text, float size);  // virtual units, through gTextLayer
  // Texture memory of the tree's image nodes: each texture counted once at
  // 4 bytes per pixel of its first level, the rest counted as duplicates.
  void CountTextureMemory();

  bool clampOn = true;  // off while a video plays
  int32_t maxLag = 1000;
  int32_t framesPerSecond = 0;
  std::string currentControl;  // the node whose hook ran last
  uint8_t dumpFilter = 0;      // TDumpFilter of the desktop's tree dump
  THashEngine nameIndex;
  int32_t textureMemory = 0;  // bytes
  int32_t textureCount = 0;
  int32_t duplicateTextureCount = 0;

 private:
  std::string version_ = "Unknow";
  int32_t frameCount_ = 0;
  float countedMs_ = 0.0f;
};

extern TiTools* gTiTools;

// The interface's part of the start-up: creates its service objects.
void IE_InitInterfaceEngine();

// Registers the tools script functions (engine_GetLineWidth ... engine_GetTime).
void IE_RegisterToolsScriptFunctions();

// The local time engine_GetTime reads; tests fix it.
struct TLocalTime {
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t millisecond = 0;
};
using TLocalClock = TLocalTime (*)();
void SetToolsClock(TLocalClock clock);  // nullptr: the system's local time
