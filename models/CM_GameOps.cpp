/*
 * Answers the game's questions about a render unit and makes, on first request, the objects that
 * serve it: collision detector, target operations, ships operations, shield and ray operations.
 * Each is kept in a pointer that later getters hand back; Message clears the pointers of the
 * shield, ray operations and linked unit when those announce their end, and Free lets go of what
 * is left. The target operations hold a helper on their target and move it to a freshly computed
 * lead point whenever an aim point is asked for. Render units and the collision detector reach
 * this code through the functions that CM_InstallGameOps registers.
 */
#include "models/CM_GameOps.h"

#include <exception>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/VectorLib.h"
#include "models/CM_CollDetect.h"
#include "models/CM_DynamicPosition.h"
#include "models/CM_Parser.h"
#include "models/CM_Rays.h"
#include "models/CM_Shield.h"
#include "models/CM_ShipsOps.h"
#include "models/CM_TreeManager.h"
#include "models/CM_Turret.h"
#include "physics/PE_PhysicTypes.h"
#include "platform/PL_Files.h"
#include "render/RE_ROManager.h"

namespace {

// One-way subscriptions and mutual links both end here without a fault.
void dropLink(TEngineObject* self, IEngineObject* other) {
  // Message may already have cleared the pointer a caller passes, so null is an ordinary case.
  if (!other) return;
  if (self->IsSubscriber(other)) self->RemoveSubscriber(other);
  if (other->IsSubscriber(self)) other->RemoveSubscriber(self);
}

}  // namespace

// --- GameOpsClass

GameOpsClass::GameOpsClass(TBaseRenderUnit* unit) : ClamClass(unit), unit_(unit) {}

// Clears whichever pointer matches the sender, so the next GetShield or GetRaysInit makes a new
// object instead of handing out a dead one. The carrier is not handled here: OnCarrierReleased
// clears unit_.
void GameOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    RE_ClearIfSameObject(sender, linkedUnit_);
    RE_ClearIfSameObject(sender, shield_);
    RE_ClearIfSameObject(sender, rayOps_);
  }
  ClamClass::Message(sender, msg, param);
}

// Each owned pointer is cleared before its object is freed, so a call that comes back into this
// component during the teardown finds null, not a half-freed object.
void GameOpsClass::Free() {
  if (shipsOps_) {
    ShipsOpsClass* shipsOps = shipsOps_;
    shipsOps_ = nullptr;
    shipsOps->Free();
  }
  if (detector_) {
    CollDetectorClass* detector = detector_;
    detector_ = nullptr;
    detector->Free();
  }
  // The target operations end with this component rather than with the
  // unit's helper they placed, which lives on with the unit.
  if (targetOps_) {
    TargetOpsClass* targetOps = targetOps_;
    targetOps_ = nullptr;
    if (!targetOps->IsReleased()) targetOps->Release();
  }
  // The setters do the letting go: one ends the subscription to the linked unit, the other gives
  // back the hold on the model. Both need this object intact, so they run before the base class's
  // Free.
  SetLinkedUnit(nullptr);
  SetModel(nullptr);
  // The ray operations hear of this component's end and go; the shield
  // stays with the unit.
  rayOps_ = nullptr;
  shield_ = nullptr;
  ClamClass::Free();
}

// The nearest physical ancestor wins over the unit itself: a turret on a ship gives the ship, and
// a physical unit under another physical unit gives the upper one. The unit is its own answer when
// the walk ends without finding one. Faults are gathered in a string and reported once after the
// walk, with ship left null.
bool GameOpsClass::GetParentShip(TBaseRenderUnit*& ship) {
  ship = nullptr;
  std::string fault;
  try {
    if (!unit_) {
      fault = "GameOpsClass.GetParentShip AV: nil";
    } else {
      // A loop of parents would hold the walk for ever: the slow walker,
      // one step for every two, is met inside any loop.
      TBaseRenderUnit* slow = unit_;
      // Starts false, so the slow walker first moves on the second turn. With A and B as each
      // other's parent, the turns give current B and slow A, then A and B, then B and B, which
      // ends the walk as a fault.
      bool stepSlow = false;
      TBaseRenderUnit* current = unit_;
      TBaseRenderUnit* parent = nullptr;
      while (fault.empty() && current->GetParent(parent)) {
        // A false answer from GetParent is the normal top of the chain; true with a null parent is
        // a fault.
        if (!parent) {
          fault = "GameOpsClass.GetParentShip: par=nil; БЫТЬ ТАКОГО НЕ МОЖЕТ!!!, " + unit_->GetDebugName();
          break;
        }
        // Tested before the loop check, so a physical ancestor is still found when it lies inside
        // a loop.
        if (parent->_Is(BRU_PHYSICAL)) {
          ship = parent;
          return true;
        }
        current = parent;
        if (stepSlow) slow = slow->Parent();
        stepSlow = !stepSlow;
        if (current == slow) fault = "GameOpsClass.GetParentShip AV: " + unit_->GetDebugName();
      }
    }
  } catch (const std::exception&) {
    fault = "GameOpsClass.GetParentShip AV: " + (unit_ ? unit_->GetDebugName() : std::string("nil"));
  }
  if (!fault.empty()) {
    ReportError(fault, "mhl");
    return false;
  }
  if (!unit_->_Is(BRU_PHYSICAL)) return false;
  ship = unit_;
  return true;
}

bool GameOpsClass::AttachSlot(const std::string& cmPath, const std::string& slotName, TBaseRenderUnit*& slot) {
  slot = nullptr;
  if (cmPath.empty() || !platform::FileExists(cmPath)) {
    ReportError("GameOpsClass.AttachSlot: (_CMPath='')or(not FileExists(_CMPath)): " + cmPath, "mhl");
    return false;
  }
  // The tree comes with a hold that this method must give back, whether or not the slot was
  // attached.
  CMTreeClass* tree = gCMTreeManager->GetCMTree(cmPath);
  if (!tree) return false;
  const bool attached = attachSlot(tree, slotName, slot, "GameOpsClass.AttachSlot: pgeomobj=nil; there is not  slot ");
  tree->Destroy();  // the slot keeps only the object's matrix
  return attached;
}

// Works on the caller's tree and leaves its hold alone, unlike AttachSlot.
bool GameOpsClass::AttachSlot2(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot) {
  return attachSlot(tree, slotName, slot, "GameOpsClass.AttachSlot2: pgeomobj=nil; there is not  slot ");
}

// Shared by both public forms; missingText lets each report under its own name. The tests run left
// to right, so the tree is known to be non-null before it is searched. On failure slot is null and
// no child has been added.
bool GameOpsClass::attachSlot(CMTreeClass* tree, const std::string& slotName, TBaseRenderUnit*& slot,
                              const std::string& missingText) {
  slot = nullptr;
  GeomObjStruct* object = nullptr;
  if (!unit_ || !tree || !tree->GetGeomobject(slotName, object) || !object) {
    ReportError(missingText + "\"" + slotName + "\" in [" + (unit_ ? unit_->ClassName() : std::string("nil")) + "]\"" +
                    (unit_ ? unit_->Name() : std::string()) + "\"",
                "mhl");
    return false;
  }
  auto* turretSlot = TBaseRenderUnit::Create<TurretSlotClass>(unit_);
  unit_->AddChild(turretSlot);
  turretSlot->SetMatrix(object->matrix);
  // The object's id keeps unit names apart when one slot name is attached twice, while the string
  // id stays the plain slot name: "gun" gives the name "gunslot_" plus the id, and the string id
  // "gun".
  turretSlot->SetName(slotName + "slot_" + ObjToHex(turretSlot));
  turretSlot->SetStrID(slotName);
  slot = turretSlot;
  return true;
}

bool GameOpsClass::IntervalElapsed() {
  return IntervalElapsedAt(platform::QueryPerformanceCounter());
}

// Exactly one interval after the last true answer is still too early; one tick more is enough. A
// false answer leaves lastAnswer_ alone, so constant polling cannot push the next true back. The
// state is one per component: a true given to one caller uses up the interval for the others.
bool GameOpsClass::IntervalElapsedAt(int64_t counter) {
  // The first answer is true even when the clock started less than the
  // interval ago: nothing was answered before it.
  if (answered_ && counter - lastAnswer_ <= kHitIntervalTicks) return false;
  answered_ = true;
  lastAnswer_ = counter;
  return true;
}

void GameOpsClass::GetFileName(std::string& out) {
  out.clear();
  if (!model_) {
    ReportError("GameOpsClass.GetFileName: fCMTreeInfo.GetCMTree", "mhl");
    return;
  }
  out = model_->GetFileName();
}

void GameOpsClass::GetCollDetector(IColliseDetect*& out) {
  if (!detector_) detector_ = new CollDetectorClass(unit_);
  out = detector_;
}

// The carrier is the target here, not the shooter, which is passed later with each aim request.
// The first call also adds the aiming helper to the unit.
void GameOpsClass::GetTargetOps(ITargetOps*& out) {
  out = nullptr;
  if (!targetOps_) {
    if (!unit_) {
      ReportError("GameOpsClass.GetTargetOps: fBRU=nil", "mhl");
      return;
    }
    targetOps_ = new TargetOpsClass(unit_);
  }
  out = targetOps_;
}

void GameOpsClass::GetShipsOps(IShipsOps*& out) {
  if (!shipsOps_) shipsOps_ = new ShipsOpsClass(unit_);
  out = shipsOps_;
}

void GameOpsClass::GetShield(IEllipsoidShield*& out) {
  out = nullptr;
  if (!shield_) {
    if (!unit_) {
      ReportError("GameOpsClass.GetShield: fBRU=nil", "mhl");
      return;
    }
    shield_ = new EllipsoidShieldClass(unit_);
    LinkSubscriber(shield_);  // told when it goes with the unit
  }
  out = shield_;
}

void GameOpsClass::GetRaysInit(IGameRaysInit*& out) {
  if (!rayOps_) rayOps_ = new RayOpsClass(this);
  out = rayOps_;
}

// Makes nothing: false until GetRaysInit has run, and again once the ray operations have ended.
bool GameOpsClass::GetRaysController(IGameRaysController*& out) {
  out = rayOps_;
  return out != nullptr;
}

// The model is shared through a second hold and the shield is copied onto the new carrier. The
// detector, target, ships and ray operations, the linked unit and the interval state start empty
// in the copy.
ICreateCopy* GameOpsClass::CreateCopy(TBaseRenderUnit* newCarrier) {
  auto* copy = new GameOpsClass(newCarrier);
  copy->SetModel(model_);
  if (shield_ && newCarrier) {
    copy->shield_ = static_cast<EllipsoidShieldClass*>(shield_->CreateCopy(newCarrier));
    copy->LinkSubscriber(copy->shield_);
  }
  return copy;
}

// The new tree is held and stored before the old one is let go, so model_ does not point at a
// destroyed tree while Destroy runs. Setting the same tree again takes no second hold.
void GameOpsClass::SetModel(CMTreeClass* tree) {
  if (tree == model_) return;
  if (tree) tree->Hold();
  CMTreeClass* previous = model_;
  model_ = tree;
  if (previous) previous->Destroy();
}

void GameOpsClass::SetLinkedUnit(TBaseRenderUnit* unit) {
  if (unit == linkedUnit_) return;
  // The carrier's own link stays as the component's.
  if (linkedUnit_ && linkedUnit_ != unit_) dropLink(this, linkedUnit_);
  linkedUnit_ = unit;
  if (linkedUnit_ && linkedUnit_ != unit_) linkedUnit_->AddSubscriber(this);  // told when it goes
}

bool GameOpsClass::GetLinkedUnit(TBaseRenderUnit*& out) const {
  out = linkedUnit_;
  return out != nullptr;
}

// --- TargetOpsClass

TargetOpsClass::TargetOpsClass(TBaseRenderUnit* target) : target_(target) {
  // Without a target both pointers stay null. Otherwise both units are subscribed to, as either
  // may end first and Message must then clear its pointer.
  if (!target_) return;
  LinkSubscriber(target_);
  helper_ = target_->AddHelper("targetH_" + ObjToHex(target_), D3DXVECTOR3(0, 0, 0));
  if (helper_) LinkSubscriber(helper_);
}

void TargetOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    RE_ClearIfSameObject(sender, target_);
    RE_ClearIfSameObject(sender, helper_);
  }
  TEngineObject::Message(sender, msg, param);
}

void TargetOpsClass::Free() {
  dropLink(this, helper_);
  dropLink(this, target_);
  helper_ = nullptr;
  target_ = nullptr;
  TEngineObject::Free();
}

// Flight time is taken to the target's present position, not to the lead point, so this is a
// one-step estimate. A target 6000 units away moving at 100 units per second gives 6000 / 3000 = 2
// seconds and a point 200 units ahead of it. A missing shooter counts as standing at the origin.
D3DXVECTOR3 TargetOpsClass::LeadPoint(TBaseRenderUnit* shooter) {
  D3DXVECTOR3 target(0, 0, 0);
  D3DXVECTOR3 source(0, 0, 0);
  if (target_) target_->GetPosition(target);
  if (shooter) shooter->GetPosition(source);
  const D3DXVECTOR3 between = target - source;
  const float distance = D3DXVec3Length(&between);
  IPhVector* velocityVector = nullptr;
  if (IPhObjInfo* physics = UnitPhysicsInfo(target_)) physics->GetVelocityVector(velocityVector);
  if (!velocityVector) return target;
  D3DXVECTOR3 velocity;
  velocityVector->GetValue(velocity);
  if (D3DXVec3Length(&velocity) < 1.0f) return target;
  return target + velocity * (distance / kProjectileSpeed);
}

// One helper serves both aim methods and every shooter, so a later call moves the point an earlier
// caller still holds. Read the position before asking again.
void TargetOpsClass::GetAimPoint(TBaseRenderUnit* shooter, IRenderUnitTransform*& out) {
  out = helper_;
  if (helper_) helper_->SetWorldPosition(LeadPoint(shooter));
}

void TargetOpsClass::GetAimPointOnScreen(TBaseRenderUnit* shooter, IScreenProjection*& out) {
  out = helper_;
  if (!helper_) return;
  D3DXVECTOR3 point = LeadPoint(shooter);
  if (shooter && shooter->GetStrID() == "playership1") {
    if (auto* camera = dynamic_cast<ICameraPosition*>(shooter->GetCamera())) {
      D3DXVECTOR3 eye, ship;
      camera->GetPosition(eye);
      shooter->GetPosition(ship);
      // Moving the point by eye minus ship makes the line from the eye to it parallel to the line
      // from the ship to the lead point. With the eye 50 units above the ship, the point rises by
      // 50. A camera without ICameraPosition leaves the point where it was.
      point += eye - ship;
    }
  }
  helper_->SetWorldPosition(point);
}

void CM_InstallGameOps() {
  gRenderUnitMakers.gameInterface = [](TBaseRenderUnit* unit) -> IGameInterface* { return new GameOpsClass(unit); };
  // A null unit, or one without a game interface, answers false with ship null.
  gCollisionLinks.parentShip = [](TBaseRenderUnit* unit, TBaseRenderUnit*& ship) {
    ship = nullptr;
    IGameInterface* game = nullptr;
    if (unit) unit->GetGameInterface(game);
    return game && game->GetParentShip(ship);
  };
}
