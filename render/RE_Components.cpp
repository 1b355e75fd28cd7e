/*
 * Implements the three components a render unit can carry and the makers that create two of them.
 * The light list stores Direct3D lights for readers to fetch by index. The rotator works in two
 * steps: Tick advances the angles and rebuilds its matrices, then Apply multiplies those stored
 * matrices into the unit's matrix. The killer listens for the end of a linked object and then
 * marks its carrier discarded, checking first that the carrier's handle still leads to the same
 * unit.
 */
#include "render/RE_Components.h"

#include <exception>
#include <numbers>

#include "core/Conversions.h"
#include "core/Logs.h"

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// A D3DCOLOR word as four channels of 0..1.
D3DCOLORVALUE colourValue(D3DCOLOR colour) {
  // 0.003921569 is 1/255. The word holds alpha in its top byte while D3DCOLORVALUE starts with
  // red, so 0xFF8000FF becomes red 0.502, green 0, blue 1, alpha 1.
  constexpr float kPerByte = 0.003921569f;
  return {static_cast<float>((colour >> 16) & 0xFF) * kPerByte, static_cast<float>((colour >> 8) & 0xFF) * kPerByte,
          static_cast<float>(colour & 0xFF) * kPerByte, static_cast<float>((colour >> 24) & 0xFF) * kPerByte};
}

}  // namespace

// --- LightClass

void LightClass::AddLight(int32_t, const D3DVECTOR& position, D3DCOLOR diffuse, D3DCOLOR specular, float attenuation0,
                          float attenuation1) {
  // Zeroed first, so ambient, direction and the quadratic attenuation stay 0. Brightness at
  // distance d is then scaled by 1 / (attenuation0 + attenuation1 * d): with 1 and 0.01, a light
  // 100 away gives half.
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_POINT;
  light.Diffuse = colourValue(diffuse);
  light.Specular = colourValue(specular);
  light.Position = position;
  light.Range = 1e9f;
  light.Attenuation0 = attenuation0;
  light.Attenuation1 = attenuation1;
  lights_.push_back(light);
}

bool LightClass::GetLight(int32_t index, D3DLIGHT9& out) {
  if (index < 0 || index >= GetLightCount()) return false;
  out = lights_[index];
  return true;
}

ICreateCopy* LightClass::CreateCopy(TBaseRenderUnit* newCarrier) {
  auto* copy = new LightClass(newCarrier);
  copy->lights_ = lights_;
  return copy;
}

// --- RotatorClass

RotatorClass::RotatorClass(TBaseRenderUnit* carrier) : ClamClass(carrier), carrierFlags_(carrier) {}

// Setting an angle only stores it; the matrix that Apply uses follows at the next Tick that covers
// that axis.
void RotatorClass::Tick(float dt) {
  const bool allAxes = carrierFlags_ && carrierFlags_->_Is2(BRU2_FREEAXISROTATION);
  for (int32_t i = 0; i < 4; ++i) {
    if (!allAxes && !(axes_ & (1 << i))) continue;
    Turn& turn = turn_[i];
    // Turns per second times milliseconds, hence the 0.001: half a turn a second over 20 ms adds
    // 0.01 turn, about 0.0628 radians.
    turn.angle += turn.speed * dt * kTwoPi * 0.001f;
    // One turn at most is taken off or added per tick, which keeps the angle within a turn as long
    // as a single step is shorter than that.
    if (turn.angle > kTwoPi)
      turn.angle -= kTwoPi;
    else if (turn.angle < 0.0f)
      turn.angle += kTwoPi;
    switch (i) {
      case 0:
        D3DXMatrixRotationX(&turn.matrix, turn.angle);
        break;
      case 1:
        D3DXMatrixRotationY(&turn.matrix, turn.angle);
        break;
      case 2:
        D3DXMatrixRotationZ(&turn.matrix, turn.angle);
        break;
      default:
        D3DXMatrixRotationAxis(&turn.matrix, &axis_, turn.angle);
    }
  }
}

void RotatorClass::Apply(D3DMATRIX& m) {
  // The copy is needed because m is also the output: without it the second masked axis would
  // multiply the result of the first. With an empty mask m stays as it came.
  const D3DXMATRIX incoming = m;
  for (int32_t i = 0; i < 4; ++i)
    if (axes_ & (1 << i)) MatrixMultiply(turn_[i].matrix, incoming, m);
}

ICreateCopy* RotatorClass::CreateCopy(TBaseRenderUnit* newCarrier) {
  auto* copy = new RotatorClass(newCarrier);
  copy->axes_ = axes_;
  for (int32_t i = 0; i < 3; ++i) copy->turn_[i] = turn_[i];
  return copy;
}

// --- KillerClass

namespace {

// The carrier when both are given; otherwise nil after the report, so the
// killer ties itself to nothing.
TBaseRenderUnit* checkedCarrier(TBaseRenderUnit* carrier, IEngineObject* link) {
  if (!carrier) {
    ReportError("KillerClass.Init: bruToKill = nil", "mhl");
    return nullptr;
  }
  if (!link) {
    ReportError("KillerClass.Init: _link = nil", "mhl");
    return nullptr;
  }
  return carrier;
}

}  // namespace

// The base is built from the checked carrier, so one nil argument leaves the base without a
// carrier too, and the early return keeps every field at its default. Such a killer reacts to no
// notice.
KillerClass::KillerClass(TBaseRenderUnit* carrier, IEngineObject* link) : ClamClass(checkedCarrier(carrier, link)) {
  if (!GetCarrier()) return;
  carrier_ = carrier;
  // Stored as GetSelf() because Message compares the sender's GetSelf() with it; the two interface
  // pointers themselves may differ for one object.
  link_ = link->GetSelf();
  carrierHandle_ = carrier->Handle();
  linkHandle_ = link_->Handle();
  LinkSubscriber(link);
}

void KillerClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && carrier_ && link_ && sender && sender->GetSelf() == link_)
    discardCarrier(sender);
  // The base runs second, so the discard happens while this killer is still unreleased, even when
  // the link and the carrier are the same object.
  ClamClass::Message(sender, msg, param);
}

void KillerClass::discardCarrier(IEngineObject* sender) {
  TBaseRenderUnit* carrier = carrier_;
  // Both are cleared before anything else, so a repeated notice finds nothing to do. The report
  // below therefore uses the ids stored at construction.
  carrier_ = nullptr;
  link_ = nullptr;
  const std::string fault = "KillerClass.Message: AV, _sender: " + ObjToHex(sender->GetSelf()) +
                            ", linkObj: " + IdToHex8(linkHandle_) + ", bruToKill: " + IdToHex8(carrierHandle_);
  // A unit taken back by its pool keeps no handle (or a new one) and is no
  // longer the unit this killer was tied to: it is not touched.
  if (TEngineObject::FromHandle(carrierHandle_) != carrier) {
    ReportError(fault, "mhl");
    return;
  }
  try {
    carrier->MarkDiscarded();
  } catch (const std::exception&) {
    ReportError(fault, "mhl");
  }
}

void KillerClass::OnCarrierReleased() {
  carrier_ = nullptr;
}

void RE_InstallComponentMakers() {
  gRenderUnitMakers.rotator = [](TBaseRenderUnit* unit) -> IRotator* { return new RotatorClass(unit); };
  gRenderUnitMakers.killer = [](TBaseRenderUnit* unit, TBaseRenderUnit* link) -> IEngineObject* {
    return new KillerClass(unit, link);
  };
}
