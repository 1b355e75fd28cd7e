// What render units and other subsystems read and set of a camera: its
// position vectors and field of view, and its four matrices.
#pragma once

#include "core/EngineObject.h"
#include "platform/PL_D3DTypes.h"

class ICameraPosition : public virtual IEngineObject {
 public:
  virtual void GetPosition(D3DVECTOR& out) = 0;  // the eye
  virtual void GetDirection(D3DVECTOR& out) = 0;
  virtual void GetUpVector(D3DVECTOR& out) = 0;
  virtual void GetTarget(D3DVECTOR& out) = 0;
  virtual void GetVelocity(D3DVECTOR& out) = 0;
  virtual void SetPosition(const D3DVECTOR& v) = 0;
  virtual void SetDirection(const D3DVECTOR& v) = 0;
  virtual void SetTarget(const D3DVECTOR& v) = 0;
  virtual void SetUpVector(const D3DVECTOR& v) = 0;
  virtual float GetLookAtDistance() = 0;
  virtual float GetFOV() = 0;  // degrees
};

class ICameraMatrices : public virtual IEngineObject {
 public:
  virtual void GetViewMatrix(D3DMATRIX& out) = 0;
  virtual void GetProjectionMatrix(D3DMATRIX& out) = 0;
  virtual void GetOrientationMatrix(D3DMATRIX& out) = 0;
  virtual void GetInverseViewMatrix(D3DMATRIX& out) = 0;
};

class ICameraDistance : public virtual IEngineObject {
 public:
  virtual float GetDistanceToCamera() = 0;
};
