// Sensitive and script nodes: the states that decide which nodes are painted,
// ticked and given input, the walkers that dispatch through the tree, and the
// Lua hooks, tick interval, hot key and named commands of every node class.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_Node.h"

// Dump filters of the desktop's tree dump, kept by gTiTools.
enum TDumpFilter : uint8_t {
  DF_ALL = 0,
  DF_MOUSEWELL = 1,
  DF_KEYBUTTON = 2,
  DF_MOUSEBUTTON = 3,
  DF_MOUSEMOVE = 4,
  DF_PAINT = 5,
  DF_TICK = 6,
};

// Buttons: 0 left, 1 right, 2 middle. Coordinates are those of the 1024 x 768
// virtual screen.
class TOpacityNode;

class TSensNode : public TSimpleNode {
 public:
  bool PrintFilterSelf() override;
  bool PrintFilterChildren() override;
  TSensNode* AsSensNode() override { return this; }
  // The node as one whose opacity its children may follow, or nullptr.
  virtual const TOpacityNode* AsOpacityNode() const { return nullptr; }
  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  virtual void SetVisible(bool visible) { visible_ = visible; }
  virtual bool HitTest() { return false; }  // the cursor lies inside the node
  virtual bool WantsMouseWheel() { return false; }
  virtual void MouseWheelUp() {}
  virtual void MouseWheelDown() {}
  virtual void MouseWheel(int32_t) {}
  virtual void MouseMove(int32_t, int32_t) {}
  virtual void MouseOver() { over_ = true; }
  virtual void MouseOut() {
    over_ = false;
    pressed_ = false;
  }
  virtual bool MouseDown(int32_t x, int32_t y, int32_t button);
  // A press begun on this node becomes a click, or a double click while the
  // desktop's double-click flag is set.
  virtual bool MouseUp(int32_t x, int32_t y, int32_t button);
  virtual void MouseClick(int32_t, int32_t, int32_t) {}
  virtual void MouseDblClick(int32_t, int32_t, int32_t) {}
  virtual bool KeyUp(int32_t) { return false; }
  virtual bool KeyDown(int32_t) { return false; }
  virtual void Tick(int32_t) {}
  virtual void Paint() {}
  virtual void UpdateGeometry() {}  // drawing nodes rebuild what changed

  // The walkers. Hooks may insert, delete or release nodes while one runs:
  // children are walked by index with the count read again at each step,
  // released nodes are skipped and a node released by its own hook is not
  // descended into.
  void PaintTree();  // this node whatever its VISIBLE, then visible children first to last
  void UpdateTree(bool all);
  void TickTree(int32_t ms);                              // this node, then TICKED children last to first
  TSensNode* DispatchKey(int32_t keyCode, int32_t kind);  // kind 0 down, 1 up
  void DispatchMouseMove(int32_t x, int32_t y);
  TSensNode* DispatchMouseButton(int32_t x, int32_t y, int32_t kind, int32_t button);
  TSensNode* DispatchMouseWheel(int32_t delta);

  void SetEnabled(bool enabled) { enabled_ = enabled; }
  bool GetVisible() const { return visible_; }
  bool GetEnabled() const { return enabled_; }
  bool GetFocused() const { return focused_; }
  bool GetTicked() const { return ticked_; }
  void SetTicked(bool ticked) { ticked_ = ticked; }
  bool IsPressed() const { return pressed_; }
  bool IsOver() const { return over_; }

 protected:
  ~TSensNode() override = default;

  bool filterAllows(bool children) const;  // the dump filter of gTiTools for this node

  bool visible_ = true;
  bool enabled_ = true;
  bool focused_ = true;  // stored, copied and reported only
  bool ticked_ = true;
  bool pressed_ = false;
  bool over_ = false;
};

class TScriptNode : public TSensNode {
 public:
  // The hook texts, in their field order.
  enum THook {
    ONMOUSECLICK,
    ONMOUSEDBLCLICK,
    ONMOUSEDOWN,
    ONLMOUSEDOWN,
    ONMMOUSEDOWN,
    ONRMOUSEDOWN,
    ONMOUSEUP,
    ONLMOUSEUP,
    ONMMOUSEUP,
    ONRMOUSEUP,
    ONMOUSEOVER,
    ONMOUSEOUT,
    ONMOUSEWHEELUP,
    ONMOUSEWHEELDOWN,
    ONMOUSEMOVE,
    ONKEYDOWN,
    ONKEYUP,
    ONTICK,
    kHookCount
  };
  static const std::array<const char*, kHookCount> kHookNames;

  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;

  bool WantsMouseWheel() override;
  void MouseWheelUp() override { RunHook(hooks_[ONMOUSEWHEELUP]); }
  void MouseWheelDown() override { RunHook(hooks_[ONMOUSEWHEELDOWN]); }
  void MouseMove(int32_t, int32_t) override { RunHook(hooks_[ONMOUSEMOVE]); }
  void MouseOver() override;
  void MouseOut() override;
  void MouseClick(int32_t, int32_t, int32_t) override { RunHook(hooks_[ONMOUSECLICK]); }
  void MouseDblClick(int32_t, int32_t, int32_t) override { RunHook(hooks_[ONMOUSEDBLCLICK]); }
  bool MouseDown(int32_t x, int32_t y, int32_t button) override;
  bool MouseUp(int32_t x, int32_t y, int32_t button) override;
  // The hot key with exactly the desktop's live modifier flags; code -1
  // matches no key.
  bool KeyDown(int32_t keyCode) override;
  bool KeyUp(int32_t keyCode) override;
  void Tick(int32_t ms) override;  // counts down TICKTIME, then ONTICK

  // Runs a named command ("FADEIN" ...); the base knows none (a level-2
  // fault).
  virtual void ExeMethod(const std::string& command);

  // Runs the Lua text with slf set to the node's name; empty texts and
  // released nodes run nothing.
  void RunHook(const std::string& text);
  // "ON..." runs that hook, any other name is a command.
  void RunByName(const std::string& name);
  void SetTickTime(int32_t ms);

  const std::string& GetHook(THook hook) const { return hooks_[hook]; }
  int32_t GetHotKeyCode() const { return hotKeyCode_; }
  void SetHotKeyCode(int32_t code) { hotKeyCode_ = code; }
  uint8_t GetHotKeyModifiers() const { return hotKeyModifiers_; }
  void SetHotKeyModifiers(uint8_t modifiers) { hotKeyModifiers_ = modifiers; }
  int32_t GetTickTime() const { return tickTime_; }

 protected:
  ~TScriptNode() override = default;

  bool runIfSet(THook hook);  // true when the hook text is not empty (and ran)

  std::array<std::string, kHookCount> hooks_;
  int32_t hotKeyCode_ = -1;
  uint8_t hotKeyModifiers_ =
      0;  // right Ctrl 1, right Alt 2, right Shift 4, left Ctrl 8, left Alt 16, left Shift 32, any Shift 64
  int32_t tickTime_ = 0;
  int32_t tickCountdown_ = 0;
};

// Registers the node classes of this unit in the class registry.
void IE_RegisterSensNodeClasses();
