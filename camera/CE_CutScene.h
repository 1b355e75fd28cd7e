// Cut-scene shots: the camera flies from a start to an end offset around one
// or two objects over a duration, looking at an object, along a fixed
// orientation or at the middle between two objects, then raises the shot's
// done event.
#pragma once

#include <memory>
#include <vector>

#include "camera/CE_Components.h"
#include "core/MatrixClasses.h"
#include "physics/PE_Vectors.h"

class TCutSceneComponent : public ICutSceneComponent {
 public:
  explicit TCutSceneComponent(ICameraPosition* camera);
  ~TCutSceneComponent() override;
  void SetCutSceneParams(IEngineObject* doneEvent, const std::vector<TBaseRenderUnit*>& units,
                         const TCutSceneRecord& record) override;
  void Step(float seconds) override;

  bool Active() const { return active_; }
  float Fraction() const;  // elapsed / duration; 0 for a zero duration
  float MiddleDistance();
  D3DXVECTOR3 Middle();
  uint64_t Mode() const { return mode_; }

 private:
  void finish();
  void updateBasis();
  void apply();
  D3DXVECTOR3 firstPoint();
  D3DXVECTOR3 secondPoint();
  D3DXVECTOR3 inBasis(const D3DVECTOR& v) const;
  float speedOfFirst();

  ICameraPosition* camera_;
  TPhMovePoint* first_;
  TPhMovePoint* second_;
  D3DXVECTOR3 nearStart_, nearEnd_, farStart_, farTravel_;
  MatrixClass basis_;
  float screenFraction_ = 0.0f;
  float duration_ = 0.0f, elapsed_ = 0.0f;
  bool running_ = false;
  TInertVector inertia_;
  float stepTime_ = 0.0f;
  bool active_ = false;
  uint64_t mode_ = 0;
  std::unique_ptr<TCameraHeldEvent, TCameraHeldEventFree> done_;
  float lagSpeed_ = 0.0f;
  float posInertiaRate_ = 0.0f;
};
