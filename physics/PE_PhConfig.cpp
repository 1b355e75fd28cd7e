/*
 * Turns the texts under a mesh entry's "physic_params" node into one physics parameter record and
 * hands out copies of it. Both constructors feed the same build and differ only in where the
 * bounding radius comes from. That radius fills gaps in the data: it picks the physics kind and
 * sets the default collision distance. An entry without the node leaves the record at its
 * defaults.
 */
#include "physics/PE_PhConfig.h"

#include <cmath>
#include <cstring>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ge_global.h"
#include "render/RE_BaseRenderUnit.h"

int32_t PhKindFromName(const std::string& name) {
  static const struct {
    const char* word;
    int32_t kind;
  } kinds[] = {{"missile", PH_KIND_MISSILE},     {"small", PH_KIND_SMALL},
               {"barga", PH_KIND_BARGA},         {"big", PH_KIND_BIG},
               {"player", PH_KIND_PLAYER},       {"field", PH_KIND_FIELD},
               {"container", PH_KIND_CONTAINER}, {"field_nsc", PH_KIND_FIELD_NSC}};
  for (const auto& entry : kinds)
    if (SameTextIgnoreCase(name, entry.word)) return entry.kind;
  return PH_KIND_NONE;
}

// Each upper bound belongs to the next kind: a radius of 10 is already small, 100 is barga and 700
// is big. Player, field and container kinds can only come from a "ph_Type" word.
int32_t PhKindFromRadius(float radius) {
  if (radius <= 0.0f) return PH_KIND_NONE;
  if (radius < 10.0f) return PH_KIND_MISSILE;
  if (radius < 100.0f) return PH_KIND_SMALL;
  if (radius < 700.0f) return PH_KIND_BARGA;
  return PH_KIND_BIG;
}

namespace {

// "0" and "false" are false; "true" and any other number true.
bool boolText(const std::string& text) {
  if (SameTextIgnoreCase(text, "true")) return true;
  if (SameTextIgnoreCase(text, "false")) return false;
  double value = 0.0;
  // A text that fails to convert counts as false.
  return TryTextToFloat(text, value) && value != 0.0;
}

}  // namespace

PhConfigObjClass::PhConfigObjClass(TBaseGameObject* meshEntry, TBaseRenderUnit* renderUnit) {
  // A nil unit counts as radius 0, so without "ph_Type" its kind is none.
  build(meshEntry, renderUnit ? renderUnit->GetRadiusSingle() : 0.0f);
}

PhConfigObjClass::PhConfigObjClass(TBaseGameObject* meshEntry, float radius) {
  build(meshEntry, radius);
}

void PhConfigObjClass::build(TBaseGameObject* meshEntry, float radius) {
  c_Data = TShipPhysicParams();
  TBaseGameObject* params = meshEntry ? meshEntry->GetObj("physic_params") : nullptr;
  if (!params) return;
  // Entries copied from the scripts hold texts, the description's own numbers.
  auto number = [params](const char* name) {
    TBaseGameObject* child = params->FindChild(name);
    const std::string text = child ? child->stringValue() : std::string();
    // A missing or empty entry becomes 0 without reaching the converter.
    return text.empty() ? 0.0f : zks2f(text, std::string("PhConfigObjClass.Init: ") + name);
  };
  auto text = [params](const char* name) {
    TBaseGameObject* child = params->FindChild(name);
    return child ? child->stringValue() : std::string();
  };
  TShipPhysicParams& d = c_Data;
  d.StaticRotate90Time = number("ph_StaticRotate90Time");
  // Angles are degrees in the data and radians in the record, so 90 becomes about 1.57. This one
  // is kept as its cosine, and a missing angle therefore gives 1.
  d.StartMoveCos = std::cos(number("ph_StartMoveAngle") / 57.3f);
  d.MaxPitchAngle = number("ph_MaxPitchAngle") / 57.3f;
  d.MaxVelocity = d.CurMaxVelocity = number("ph_MaxVelocity");
  d.AccelerateTime = number("ph_AccelerateTime");
  d.RotateForceMultiply = number("ph_RotateForceMultiply");
  d.RotateFading = number("ph_RotateFading");
  d.MaxRotateVelocity = number("ph_MaxRotateVelocity") / 57.3f;
  d.RollForceMultiply = number("ph_RollForceMultiply");
  d.RollFading = number("ph_RollFading");
  d.MaxRollAngle = number("ph_MaxRollAngle") / 57.3f;
  d.UseInFindWay = boolText(text("ph_UseInFindWay")) ? 1 : 0;
  const std::string kind = text("ph_Type");
  // The radius decides only when the word is absent. An unknown word gives kind none.
  d.Kind = kind.empty() ? PhKindFromRadius(radius) : PhKindFromName(kind);
  // An object of radius 0 gets the constant part alone instead of a division by zero.
  TBaseGameObject* collDist = params->FindChild("ph_collDist");
  // The default makes the physics radius 75 + 1.2 × radius: a radius of 50 gives a factor of 2.7,
  // hence 135.
  d.CollDist = collDist ? zks2f(collDist->stringValue(), "") : (radius > 0.0f ? 75.0f / radius + 1.2f : 1.2f);
  TBaseGameObject* pathFinderDist = params->FindChild("ph_PathFinderDist");
  d.PathFinderDist = pathFinderDist ? zks2f(pathFinderDist->stringValue(), "") : 10.0f;
  // Divisors from data stay above zero, as everywhere the record is used.
  ClampPhysicDivisor(d.MaxVelocity, "MaxVelocity");
  // AccelerateTime and StaticRotate90Time may still be 0 here; the physics unit's constructor
  // raises them through ClampPhysicParams.
  ClampPhysicDivisor(d.CurMaxVelocity, "CurMaxVelocity");
  ClampPhysicDivisor(d.MaxRotateVelocity, "MaxRotateVelocity");
}

void PhConfigObjClass::GetData(void* dest, size_t size) {
  // On a size mismatch the caller's buffer is left untouched.
  if (size != sizeof(TShipPhysicParams)) {
    ReportError("PhConfigObjClass.GetData: _size <> sizeof(TShipPhysicParams)", "mhl");
    return;
  }
  std::memcpy(dest, &c_Data, sizeof c_Data);
}
