#include "interface/IE_Cursor.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/LuaMachine.h"

TICursor* gCursor = new TICursor();

int32_t TICursor::GetX() const {
  return cursorIndex_ == 1 ? kCentreX : static_cast<int32_t>(x_);
}

int32_t TICursor::GetY() const {
  return cursorIndex_ == 1 ? kCentreY : static_cast<int32_t>(y_);
}

void TICursor::Move(float dx, float dy) {
  x_ = std::clamp(x_ + dx, 0.0f, 1023.0f);
  y_ = std::clamp(y_ + dy, 0.0f, 767.0f);
  if (gLuaMachine) gLuaMachine->RunCommand("iCursor.SetPos(" + IntToText(GetX()) + "," + IntToText(GetY()) + ")");
}

int32_t TICursor::GetDistance(int32_t px, int32_t py) const {
  return static_cast<int32_t>(std::hypot(x_ - static_cast<float>(px), y_ - static_cast<float>(py)));
}
