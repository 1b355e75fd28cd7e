// The interface's own cursor: its position on the virtual 1024 x 768 screen,
// clamped to it, told to the scripts on every move. The cursor images come
// with the cursor layer.
#pragma once

#include <cstdint>

class TICursor {
 public:
  static constexpr int32_t kCentreX = 511;
  static constexpr int32_t kCentreY = 383;

  int32_t GetX() const;  // the position truncated; the centre while cursor 1 is selected
  int32_t GetY() const;
  // Moves by the already scaled motion, clamps to 0..1023 x 0..767 and runs
  // "iCursor.SetPos(x,y)".
  void Move(float dx, float dy);
  void SetX(int32_t x) { x_ = static_cast<float>(x); }  // no clamping, no script command
  void SetY(int32_t y) { y_ = static_cast<float>(y); }
  int32_t GetDistance(int32_t px, int32_t py) const;  // truncated
  int32_t DistanceFromCentre() const { return GetDistance(kCentreX, kCentreY); }
  int32_t GetCursorIndex() const { return cursorIndex_; }

 private:
  int32_t cursorIndex_ = -1;  // none selected
  float x_ = static_cast<float>(kCentreX);
  float y_ = static_cast<float>(kCentreY);
};

extern TICursor* gCursor;
