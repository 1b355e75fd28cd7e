// The interface's own cursor: its position on the virtual 1024 x 768 screen,
// clamped to it, told to the scripts on every move, and shown as one of the
// images under the node "CursorLayer", the image's top-left corner at the
// position. Cursor 1 is the centred cursor. And the sequencer's seven
// elements under "SequencerLayer", shown and hidden together.
#pragma once

#include <cstdint>
#include <string>

class TRectNode;
class TMegaButton;

class TICursor {
 public:
  static constexpr int32_t kCentreX = 511;
  static constexpr int32_t kCentreY = 383;

  int32_t GetX() const;  // the position truncated; the centre while cursor 1 is selected
  int32_t GetY() const;
  // Moves by the already scaled motion, clamps to 0..1023 x 0..767, runs
  // "iCursor.SetPos(x,y)" and places the image.
  void Move(float dx, float dy);
  void MoveTo(float x, float y);        // the same to a place: an absolute pointer's
  float GetRawX() const { return x_; }  // the place, also while cursor 1 holds the centre
  float GetRawY() const { return y_; }
  void SetX(int32_t x);  // no clamping, no script command; places the image
  void SetY(int32_t y);
  int32_t GetDistance(int32_t px, int32_t py) const;  // truncated
  int32_t DistanceFromCentre() const { return GetDistance(kCentreX, kCentreY); }
  int32_t GetCursorIndex() const { return cursorIndex_; }
  const std::string& GetCursorName() const { return cursorName_; }

  // Binds the desktop's "CursorLayer" (a TMegaButton; another class counts
  // as missing) and selects cursor 0; a layer built anew starts with no
  // selection. A layer without images is fatal.
  void Init();
  // Shows the layer's image at `index` alone (every other image invisible
  // and not ticked); nothing when it is already selected.
  void SetCursorIndex(int32_t index);
  // Selects the first image of that name; the name is remembered first, so
  // the same wrong name again does nothing after its fatal report.
  void Change(const std::string& name);
  void UpdateNode();  // puts the selected image at the reported position
  void Hide();        // the whole layer
  void Show();

 private:
  TMegaButton* layer() const;
  TRectNode* node() const;

  // The nodes by their handles: scripts may delete them while bound.
  uint32_t layerHandle_ = 0;
  int32_t cursorIndex_ = -1;  // none selected
  std::string cursorName_;
  float x_ = static_cast<float>(kCentreX);
  float y_ = static_cast<float>(kCentreY);
  uint32_t nodeHandle_ = 0;  // the selected image
};

class TCursorSequencer {
 public:
  static constexpr int32_t kElements = 7;

  // Binds "SequencerLayer" and its children "Sequencer_1".."Sequencer_7"; a
  // missing element is a level-2 fault and the rest are still bound.
  void Init();
  void Show();  // the layer visible and ticked
  void Hide();
  void Update(int32_t, int32_t) {}                // the cursor's position after each move: nothing to do
  TMegaButton* GetElement(int32_t number) const;  // 1..7; nullptr when unbound

 private:
  uint32_t layerHandle_ = 0;
  uint32_t elementHandles_[kElements] = {};
};

extern TICursor* gCursor;
extern TCursorSequencer* gCursorSequencer;
