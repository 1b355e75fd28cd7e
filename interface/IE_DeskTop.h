// The interface root "desktop" on the virtual 1024 x 768 screen: the modes
// and switches the core's frame and tick read. Its node tree comes with the
// interface engine.
#pragma once

#include <cstdint>

constexpr int32_t IMGAME = 1;
constexpr int32_t IMHIDEINTERFACE = 9;

class TDeskTop {
 public:
  static void Create();  // into gDeskTop
  void Upload();         // after the scripts: reads the "ie" variables maxlag and fps
  void UpdateAllNodes();
  void Update(int32_t ms);
  void UpdateVisibleNodes();
  void Draw();

  ~TDeskTop();  // the game does not stay paused without its interface
  // The pause flag is the core's; the desktop sets it while it pauses the game.
  void SetPaused(bool paused);
  bool IsPaused() const;

  int32_t mode = 0;
  bool mouseRotate = false;  // camera rotation by mouse
  bool renderScene = true;   // engine_EnableRender
  bool scriptsReady = false;
  bool starting = true;  // cleared by the core at the end of start-up
  bool showFps = false;
};

extern TDeskTop* gDeskTop;
