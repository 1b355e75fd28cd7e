// The cameras held still through the render walk.
#pragma once

// While one lives, the cameras of the viewports stand still, as they do
// through the frame's render walk: the units of one viewport asking in turn
// whether their camera's frustum holds a point read the camera once, where
// each read it anew. Not nested.
class CameraViewsHeld {
 public:
  CameraViewsHeld();
  ~CameraViewsHeld();
  CameraViewsHeld(const CameraViewsHeld&) = delete;
  CameraViewsHeld& operator=(const CameraViewsHeld&) = delete;
};
