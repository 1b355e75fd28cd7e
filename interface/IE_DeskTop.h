// The interface root: the node "desktop" covering the virtual 1024 x 768
// screen, the frame driver of the node tree (tick, geometry, drawing, text
// overlays), input routing, node lookup through the name index, the tree
// dump, video playback, and the modes and switches the core's frame reads.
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

class TDeskTop;

// The HUD and cockpit as the desktop drives them. The HUD's start-up installs
// it; until then the desktop's HUD steps do nothing (Upload logs that once).
class IDeskTopHud {
 public:
  virtual ~IDeskTopHud() = default;
  virtual void InitEngines(TDeskTop& desk) = 0;             // the weapons panel, status engine and marker layer
  virtual void BindNodes(TDeskTop& desk) = 0;               // "Map" ... "GameTimer", each a level-2 fault when missing
  virtual void Tick(int32_t ms) = 0;                        // ship controller, status engine, weapons panel
  virtual void GameMouseDelta(int32_t dx, int32_t dy) = 0;  // steering; resets the rocket-lock pointer
  virtual void MouseLook() = 0;                             // the cockpit looks by the ship controller's mouse x 0.3
  virtual void PauseChanged(bool paused) = 0;               // the countdown timer and the rocket-lock pointer stop
};
void IE_SetDeskTopHud(IDeskTopHud* hud);  // nullptr uninstalls
IDeskTopHud* IE_GetDeskTopHud();

// The mode's value for its name ("IMGAME" ... "IMHIDEINTERFACE"); 0 when none.
int32_t DeskTopModeByName(const std::string& name);

class TDeskTop : public TMegaButton {
 public:
  static constexpr int32_t kWidth = 1024;
  static constexpr int32_t kHeight = 768;
  static constexpr int32_t kMaxTreeTickMs = 100;         // the node tree's tick per frame at most
  static constexpr int32_t kStroboMs = 1000;             // the game runs this long per STROBO step
  static constexpr uint32_t kStartUpClear = 0x000C1926;  // red 0.05, green 0.1, blue 0.15, alpha 0

  TDeskTop();
  ~TDeskTop() override;  // the game does not stay paused without its interface
  static void Create();  // into gDeskTop, with the text layer gTextLayer
  // The root lives as long as the program: a release (a script's delete
  // naming "desktop") is reported and refused.
  void Release() override;

  // After the scripts built the tree: the HUD's engines, the cursor images
  // of "CursorLayer", the HUD's nodes, then the "ie" variables maxlag and fps.
  void Upload();
  void UpdateAllNodes() { UpdateTree(true); }
  void UpdateVisibleNodes() { UpdateTree(false); }
  // Ticks the node tree, the desktop's own tick included, with min(ms, 100);
  // the HUD (in the game modes, unpaused) and the console get the whole time.
  void Update(int32_t ms);
  // The tree and the text overlays, once drawing is enabled; during the
  // start-up or for DrawOnce in a scene of its own.
  void Draw();
  void DrawOnce();
  // In IMSHELL and IMLOADING: runs ONUPDATELOADINGBAR, then DrawOnce.
  void UpdateLoadingBar();
  void Tick(int32_t ms) override;  // the double-click and strobo timers
  // INTERCEPTHOTKEY, ONINTERCEPTHOTKEY, ONUPDATELOADINGBAR, PAUSE, STROBO,
  // FPS, INVERSION; the rest the edit node's. Reads "JOYSTICK".
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  // Input from the devices, in the frame's input step. A modifier key's flag
  // is live while its own press and its own release are dispatched; every
  // press's key name goes to iGame.ParseCheatCode.
  void KeyEvent(int32_t keyCode, bool pressed);
  void MouseButtonEvent(int32_t button, bool pressed);  // at the cursor; a left press notes double clicks
  void MouseMoveEvent(int32_t dx, int32_t dy);          // moves the cursor by 1.5 x the motion, scaled
  // An absolute pointer's place on the virtual screen: the cursor goes
  // there, and the nodes and the camera's drag see it as a move.
  void PointerPlaceEvent(float x, float y);
  void MouseWheelEvent(int32_t delta);  // raw wheel units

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
  // A change of PAUSE also stops or restarts the HUD's timers.
  void SetPause(bool paused);
  // On: the game runs kStroboMs of interface ticks, then pauses; each switch
  // on counts a step. Off: unpaused, the count back to 0.
  void SetStrobo(bool on);
  bool GetStrobo() const { return strobo_; }
  int32_t GetStroboCounter() const { return stroboCounter_; }
  void SetMode(int32_t value) { mode = value; }
  void SetFPSOverlay(bool on) { showFps = on; }
  bool GetFPSOverlay() const { return showFps; }
  void SetSoundOverlay(bool on) { showSoundData_ = on; }
  // A change restarts the rotation travel; switched off, the camera's drag
  // button is let go.
  void SetRotateMode(bool on);

  // Plays the clip in the node "VideoPlayer" and runs the Lua text at its
  // end ("LOOP": loops); with the "ie" variable velotex 0 the text runs at
  // once instead.
  void Velotex(const std::string& clip, const std::string& text);
  void StopVideo();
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
  void drawOverlays();
  void cursorMoved(float travel);  // the steps after each cursor move; travel in virtual units

  int32_t doubleClickTimer_ = 0;
  bool doubleClick_ = false;
  bool strobo_ = false;
  int32_t stroboTimer_ = kStroboMs;
  bool stroboRunning_ = false;
  int32_t stroboCounter_ = 0;
  bool drawOnce_ = false;
  bool showSoundData_ = false;
  int32_t rotationTravel_ = 0;
  std::string onUpdateLoadingBar_;
  bool interceptHotKey_ = false;  // the next released combination goes to ONINTERCEPTHOTKEY
  std::string onInterceptHotKey_;
};

extern TDeskTop* gDeskTop;
