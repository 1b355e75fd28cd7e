// The interface root: the node "desktop" covering the virtual 1024 x 768
// screen, the frame driver of the node tree (tick, geometry, drawing), node
// lookup through the name index, the tree dump, and the modes and switches
// the core's frame and tick read.
#pragma once

#include <cstdint>
#include <string>

#include "interface/IE_LabelNodes.h"

constexpr int32_t IMGAME = 1;
constexpr int32_t IMSHELL = 2;
constexpr int32_t IMSHELLOVERCINEMA = 3;
constexpr int32_t IMBLACK = 4;
constexpr int32_t IMLOADING = 5;
constexpr int32_t IMCINEMA = 6;
constexpr int32_t IMCUTSCENE = 7;
constexpr int32_t IMSPACE = 8;
constexpr int32_t IMHIDEINTERFACE = 9;

class TDeskTop : public TMegaButton {
 public:
  static constexpr int32_t kWidth = 1024;
  static constexpr int32_t kHeight = 768;
  static constexpr int32_t kMaxTreeTickMs = 100;  // the node tree's tick per frame at most

  TDeskTop();
  ~TDeskTop() override;  // the game does not stay paused without its interface
  static void Create();  // into gDeskTop, with the text layer gTextLayer
  // The root lives as long as the program: a release (a script's delete
  // naming "desktop") is reported and refused.
  void Release() override;

  void Upload();  // after the scripts: reads the "ie" variables maxlag and fps
  void UpdateAllNodes() { UpdateTree(true); }
  void UpdateVisibleNodes() { UpdateTree(false); }
  // Ticks the node tree, the desktop's own tick included, with min(ms, 100).
  void Update(int32_t ms);
  void Draw();                     // the text layer's pass around the painted tree
  void Tick(int32_t ms) override;  // the double-click timer
  // INTERCEPTHOTKEY (Boolean) and ONINTERCEPTHOTKEY (a Lua function name).
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  // Input from the devices, in the frame's input step. A modifier key's flag
  // is live while its own press and its own release are dispatched; every
  // press's key name goes to iGame.ParseCheatCode.
  void KeyEvent(int32_t keyCode, bool pressed);
  void MouseButtonEvent(int32_t button, bool pressed);  // at the cursor; a left press notes double clicks
  void MouseMoveEvent(int32_t dx, int32_t dy);          // moves the cursor by 1.5 x the motion, scaled
  void MouseWheelEvent(int32_t delta);                  // raw wheel units

  // The name index first, then the tree; not found: a dump "All_For_Debug"
  // and a level-1 fault (with report), fault set, nullptr.
  TSimpleNode* GetChild(uint8_t& fault, const std::string& name, bool report);
  using TSimpleNode::GetChild;
  // Writes "DesktopTree_" + filter name + "_" + hhnnss + ".txt" in the current
  // folder with the dump filter gTiTools holds; returns the file name.
  std::string DumpTree(const std::string& filterName);

  // The pause flag is the core's; the desktop sets it while it pauses the game.
  void SetPaused(bool paused);
  bool IsPaused() const;
  bool IsDoubleClick() const { return doubleClick_; }
  uint8_t LiveModifiers() const { return hotKeyModifiers_; }  // the live modifier-key flags
  void SetLiveModifiers(uint8_t flags) { hotKeyModifiers_ = flags; }
  // A left press: a double click when it comes while the timer runs; the
  // timer restarts at 250 ms of interface ticks.
  void NoteLeftPress();

  int32_t mode = 0;
  bool mouseRotate = false;   // camera rotation by mouse
  bool renderScene = true;    // engine_EnableRender
  bool scriptsReady = false;  // drawing enabled
  bool starting = true;       // start-up drawing; cleared by the core at the end of start-up
  bool showFps = false;

 private:
  int32_t doubleClickTimer_ = 0;
  bool doubleClick_ = false;
  bool interceptHotKey_ = false;  // the next released combination goes to ONINTERCEPTHOTKEY
  std::string onInterceptHotKey_;
};

extern TDeskTop* gDeskTop;
