// Jet rotators of the player's flight model: an angular velocity that relaxes
// toward the one the two steering intensities ask for, with the rotate mass
// as its time constant; the traction and force classes behind it.
#pragma once

#include <cstdint>
#include <string>

#include "core/MatrixClasses.h"
#include "physics/PE_PhysicTypes.h"
#include "physics/PE_Vectors.h"

// A label for the physics objects: a text, the class name and an id.
class TLogPhParams {
 public:
  explicit TLogPhParams(int32_t id = 0, const char* className = "TLogPhParams") : c_ClassName(className), c_Id(id) {}
  virtual ~TLogPhParams() = default;

 protected:
  std::string c_Text;
  std::string c_ClassName;
  int32_t c_Id = 0;
};

class TPhForce {
 public:
  virtual ~TPhForce() = default;
  virtual void Reset() { c_Value = D3DXVECTOR3(0, 0, 0); }
  void GetValue(D3DVECTOR& out) const { out = c_Value; }

 protected:
  int32_t c_Tag = 0;
  D3DXVECTOR3 c_Value{0.0f, 0.0f, 0.0f};
};

// A force that lasts a while; nothing gives it a value, so it adds zero.
class TPhTimeForce : public TPhForce {
 public:
  void Reset() override;
  void TimeStep(float dt);

 private:
  float c_Duration = 0.0f, c_Elapsed = 0.0f;
  bool c_Active = false;
};

// Pulls an angular velocity toward direction × intensity × maximum.
class TPhTractionForce : public TLogPhParams {
 public:
  TPhTractionForce(IPhVector* target, const D3DVECTOR& direction, float maxVelocity);
  ~TPhTractionForce() override;

  void Recompute();
  IPhVector* GetForce();
  void SetIntensity(float x);  // at most 1; negative values reverse the direction
  void SetMaxVelocity(float m);
  void SetDirection(const D3DVECTOR& v);  // its direction is kept
  void TimeStep(float dt) { c_TimeForce.TimeStep(dt); }
  float Intensity() const { return c_Intensity; }

 private:
  TPhVector* c_ForceValue = nullptr;
  IPhVector* c_TargetVector = nullptr;
  float c_MaxVelocity = 0.0f;
  D3DXVECTOR3 c_Direction{1.0f, 0.0f, 0.0f};
  float c_Intensity = 0.0f;
  TPhTimeForce c_TimeForce;
};

// dω/dt = (ω_target − ω) / mass.
class TPhTractionVelocity : public TLogPhParams {
 public:
  TPhTractionVelocity(const D3DVECTOR& direction, float mass, float maxVelocity);
  ~TPhTractionVelocity() override;

  void Step(float dt);
  void SetDirection(const D3DVECTOR& v) { c_Force->SetDirection(v); }
  void SetIntensity(float x) { c_Force->SetIntensity(x); }
  void SetMaxVelocity(float m) { c_Force->SetMaxVelocity(m); }
  void SetMass(float m) { c_Mass = m; }
  IPhVector* GetVector() { return c_Angular; }
  float Intensity() const { return c_Force->Intensity(); }

 private:
  TPhVector* c_Angular = nullptr;
  TPhTractionForce* c_Force = nullptr;
  float c_Mass = 1.0f;
};

class TRotateByJetComponent {
 public:
  TRotateByJetComponent(IRollComponent* roll, float rotateMass, float maxRotateVelocity);

  // Horizontal turns about the up axis, vertical about the side axis; the
  // intensity is the length of the combined axis, at most 1.
  void SetSteering(float h, float v);
  void GetSteering(float& h, float& v) const {
    h = c_HIntensity;
    v = c_VIntensity;
  }
  void Step(float dt);
  void RotateVector(const D3DVECTOR& v, D3DVECTOR& out) const;  // turned by ω over the last step
  float GetAxisRate(const D3DVECTOR& v);                        // −|ω| cos(ω, v)
  void SetMaxVelocity(float m) { c_Traction.SetMaxVelocity(m); }
  void SetMass(float m) { c_Traction.SetMass(m); }
  IPhVector* GetAngularVector() { return c_Traction.GetVector(); }

 private:
  TPhTractionVelocity c_Traction;
  float c_TimeStep = 0.0f;
  float c_VIntensity = 0.0f, c_HIntensity = 0.0f;
  IRollComponent* c_Roll = nullptr;
};

// Turns the ship's axes by the jet rotator and banks with the yaw rate.
class TPlayerRotateComponent {
 public:
  TPlayerRotateComponent(IRollComponent* roll, MatrixClass* rotMatrix, TShipPhysicParams* params);

  void SetSteering(float h, float v) { c_Jet.SetSteering(h, v); }
  void GetSteering(float& h, float& v) const { c_Jet.GetSteering(h, v); }
  void Step(float dt);
  IPhVector* GetAngularVector() { return c_Jet.GetAngularVector(); }
  void UpdateLimits();

 private:
  IRollComponent* c_Roll = nullptr;
  TRotateByJetComponent c_Jet;
  TShipPhysicParams* c_Params = nullptr;
  MatrixClass* c_RotMatrix = nullptr;
  D3DXVECTOR3 c_X, c_Y, c_Z;
};
