// Render units with physical units in a small world: each unit's physics
// component is a stand-in whose spheres, box, mesh and neighbours the test
// sets, so autopilots, obstacles and collisions run on real physical units.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "physics/PE_AIUnit.h"
#include "physics/PE_BroadPhase.h"
#include "physics/PE_NPC.h"
#include "physics/PE_OwnerViews.h"
#include "physics/PE_PhConfig.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Clam.h"
#include "render/RE_Engine.h"
#include "tests/physics/PE_TestOwner.h"
#include "tests/support/GlobalsGuard.h"

namespace vesk_test {

// The parameter record handed over as a configuration.
class TestConfig : public PhConfigObjClass {
 public:
  explicit TestConfig(const TShipPhysicParams& p) : PhConfigObjClass(nullptr, 0.0f), params(p) {}
  // A record of another size fails the test and returns before the copy, leaving dest untouched.
  void GetData(void* dest, size_t size) override {
    ASSERT_EQ(size, sizeof params);
    *static_cast<TShipPhysicParams*>(dest) = params;
  }
  TShipPhysicParams params;
};

struct TestUnitShape {
  TPhSphere main;  // centre relative to the unit's position
  std::vector<TPhSphere> extras;
  // False means the unit has no list at all and GetExtraSpheres answers false; an empty extras
  // with true here answers true and gives no spheres.
  bool hasExtraList = true;
  D3DXVECTOR3 box{10, 10, 10};  // size of the box
  std::vector<D3DXVECTOR3> meshLocal;
  std::vector<uint32_t> indices;
  IGameCollisionEvent* event = nullptr;
};

class TestWorld;

// Answers the physics component's questions from the shape the test keeps in the world, looked up
// at each call, so a shape changed between steps takes effect at the next question. One object
// serves all the interfaces, which is why the getters hand out this; the bodies that reach into
// TestWorld follow once that class is complete.
class TestPhysicOps : public ClamClass,
                      public IPhysicOps,
                      public IOwnerBRU,
                      public IOwnerBBInfo,
                      public ICollisionBRU,
                      public IPhUnitSpheres {
 public:
  TestPhysicOps(TBaseRenderUnit* unit, TestWorld* world) : ClamClass(unit), unit_(unit), world_(world) {}

  void GetOwnerBBInfo(IOwnerBBInfo*& out) override { out = this; }
  void GetOwnerBRU(IOwnerBRU*& out) override { out = this; }
  void GetCollisionBRU(ICollisionBRU*& out) override { out = this; }
  void GetMeshGeometry(IMeshGeometry*& out) override { out = nullptr; }
  void GetUnitSpheres(IPhUnitSpheres*& out) override { out = this; }

  int32_t GetBRUListWithSpecFlag() override { return 0; }
  int32_t GetBRUList(std::vector<TBaseRenderUnit*>* list) override;
  void GetCollisionEvent(IGameCollisionEvent*& out) override;
  TBaseRenderUnit* GetOwner() override { return unit_; }

  bool GetMatrixAndBox(D3DMATRIX& matrix, D3DVECTOR& extent) override;

  bool GetSphere(D3DVECTOR& centre, float& radius) override {
    TPhSphere sphere;
    GetMainSphere(sphere);
    centre = sphere.centre;
    radius = sphere.radius;
    return true;
  }
  void GetWorldMesh(D3DXVECTOR3*& positions, uint32_t*& indices, int32_t& indexCount) override;
  // Counts the vertices of the last GetWorldMesh, so that must be called first.
  int32_t GetWorldVertexCount() override { return static_cast<int32_t>(world_mesh_.size()); }
  void GetPosition(D3DVECTOR& out) override { unit_->GetPosition(out); }

  bool GetMainSphere(TPhSphere& out) override;
  bool GetExtraSpheres(std::vector<TPhSphere>& out) override;

 protected:
  // The carrier is gone from here on; GetMainSphere checks for this and answers false.
  void OnCarrierReleased() override { unit_ = nullptr; }

 private:
  D3DXVECTOR3 worldPoint(const D3DXVECTOR3& local);
  TBaseRenderUnit* unit_;
  TestWorld* world_;
  std::vector<D3DXVECTOR3> world_mesh_;
};

// Swaps the maker of physics components and the engine root for its own while it lives. Add builds
// a unit with its shape, Tick steps them all, and the destructor frees the units and the root
// before the globals come back.
class TestWorld {
 public:
  // The render root gEngine holds the units, so ships are found by name.
  TestWorld() : restore_(gRenderUnitMakers, gPhNozzlesDriverOf, gEngine) {
    gDestroyManager->Process();
    gRenderUnitMakers.physicOps = [this](TBaseRenderUnit* unit) -> IPhysicOps* {
      return new TestPhysicOps(unit, this);
    };
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  }
  ~TestWorld() {
    // Units and root are destroyed here in the body, while shapes and the maker, which captures
    // this, still exist; the members go only afterwards.
    for (TBaseRenderUnit* unit : units) unit->DiscardBRU();
    units.clear();
    gEngine->Free();
    gDestroyManager->Process();
  }

  // A unit at the position with a physical unit of these parameters.
  TBaseRenderUnit* Add(const TShipPhysicParams& params, const D3DXVECTOR3& position, float radius,
                       TestUnitShape shape = {}, const std::string& name = "") {
    TBaseRenderUnit* unit = TBaseRenderUnit::Create(gEngine);
    unit->SetName(name);
    unit->SetStrID(name);
    unit->_Set(BRU_PHYSICAL);
    gEngine->AddChild(unit);
    shape.main.radius = radius;
    // A physicsRadius of 0 means not set and is derived: a mine of radius 5 with CollDist 1 gets 5
    // × 1 = 5.
    if (shape.main.physicsRadius == 0.0f) shape.main.physicsRadius = radius * params.CollDist;
    // Stored before the physics unit is built, so that a question put to TestPhysicOps already
    // finds this shape; the map's operator[] would otherwise quietly make a default one.
    shapes[unit] = shape;
    units.push_back(unit);
    TestConfig* config = new TestConfig(params);
    auto* physics = new BaseAIUnitClass(unit, config);
    config->Free();
    D3DXMATRIX m = IdentityMatrix;
    MatrixSetTranslation(m, position);
    // The position passes from the physics unit to the render unit's matrix and then to its world
    // matrix. Spheres, box and mesh are placed by the world matrix, so without the next two calls
    // they would lie elsewhere until the first Tick.
    physics->SetMatrix(m);
    physics->ApplyMatrix();
    unit->SmartTransform(nullptr);
    return unit;
  }
  // Null when the unit has no physical unit or one of another class; Autopilot, Tick and Position
  // use the result unchecked, so they need units made by Add.
  static BaseAIUnitClass* Physics(TBaseRenderUnit* unit) {
    IRenderUnitPhysics* bpu = nullptr;
    unit->GetBPU(bpu);
    return dynamic_cast<BaseAIUnitClass*>(bpu);
  }
  static TNPCPhysicComponent* Autopilot(TBaseRenderUnit* unit) {
    TNPCPhysicComponent* npc = nullptr;
    Physics(unit)->GetNPCControllerInterface(npc);
    return npc;
  }
  // Everything of a flight unit a physics step writes, as bytes: two runs
  // that must fly alike compare these to the bit.
  static void AppendFlightState(TBaseRenderUnit* unit, std::vector<unsigned char>& out) {
    BaseAIUnitClass* physics = Physics(unit);
    // Raw bytes are stricter than ==: +0 and −0 count as different, while a NaN equals one with
    // the same bits.
    auto append = [&out](const auto& value) {
      const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
      out.insert(out.end(), bytes, bytes + sizeof value);
    };
    TVector3d position, prevPosition;
    physics->GetPositionD(position);
    physics->GetPrevPositionD(prevPosition);
    append(position);
    append(prevPosition);
    D3DXMATRIX m;
    physics->GetMatrix()->GetMatrix(m);
    append(m);
    unit->GetLocalMatrix(m);
    append(m);
    unit->GetWorldMatrix(m);
    append(m);
    TRollState roll;
    physics->Roll()->GetState(roll);
    append(roll);
    IPhVector* vectors[2] = {};
    physics->GetVelocityVector(vectors[0]);
    physics->GetAngularVelocityVector(vectors[1]);
    for (IPhVector* v : vectors) {
      D3DXVECTOR3 value, prev, direction;
      v->GetValue(value);
      v->GetPrevValue(prev);
      v->GetDirection(direction);
      append(value);
      append(prev);
      append(direction);
      append(v->GetLength());
      append(v->GetPrevLength());
    }
    TNPCPhysicComponent* npc = Autopilot(unit);
    append(npc->States());
    append(npc->TurnRate());
    append(npc->PitchAngle());
    append(physics->Params());
  }
  // One physics step of every unit, then their matrices, as the game's tick.
  void Tick(float dt) {
    PhBroadPhase().BeginStep();
    for (TBaseRenderUnit* unit : units) Physics(unit)->Tick(dt);
    // Matrices are written in a second pass, so while the units tick, their spheres are those of
    // the step before, whatever the order of the units.
    for (TBaseRenderUnit* unit : units) {
      unit->ApplyBPUMatrix();
      unit->SmartTransform(nullptr);
    }
  }
  void Remove(TBaseRenderUnit* unit) {
    // The unit must be in the list, since erasing end() is undefined. It leaves the list first, so
    // that Tick and GetBRUList no longer meet it.
    units.erase(std::find(units.begin(), units.end(), unit));
    unit->MarkDiscarded();
    gEngine->CleanChildLists();
    gDestroyManager->Process();
  }
  static D3DXVECTOR3 Position(TBaseRenderUnit* unit) {
    D3DXVECTOR3 p;
    Physics(unit)->GetPosition(p);
    return p;
  }

  std::vector<TBaseRenderUnit*> units;
  std::map<TBaseRenderUnit*, TestUnitShape> shapes;

 private:
  // Saves the globals before the constructor's body changes them and puts them back after the
  // destructor's body has freed the root.
  RestoreGlobals<RenderUnitMakers, std::function<INozzlesDriver*(TBaseRenderUnit*)>, TEngineClass*> restore_;
};

inline int32_t TestPhysicOps::GetBRUList(std::vector<TBaseRenderUnit*>* list) {
  list->clear();
  for (TBaseRenderUnit* unit : world_->units)
    if (unit != unit_) list->push_back(unit);
  return static_cast<int32_t>(list->size());
}

inline void TestPhysicOps::GetCollisionEvent(IGameCollisionEvent*& out) {
  out = world_->shapes[unit_].event;
}

// Turns the point with the unit as well as moving it: for a unit at (100, 0, 0) whose X axis
// points along +Y, (10, 0, 0) becomes (100, 10, 0).
inline D3DXVECTOR3 TestPhysicOps::worldPoint(const D3DXVECTOR3& local) {
  D3DXMATRIX world;
  unit_->GetWorldMatrix(world);
  D3DXVECTOR3 out;
  Vec3Transform(out, local, world);
  return out;
}

inline bool TestPhysicOps::GetMatrixAndBox(D3DMATRIX& matrix, D3DVECTOR& extent) {
  unit_->GetWorldMatrix(matrix);
  MatrixNormalizeColumns(matrix);
  extent = world_->shapes[unit_].box;
  return true;
}

inline void TestPhysicOps::GetWorldMesh(D3DXVECTOR3*& positions, uint32_t*& indices, int32_t& indexCount) {
  TestUnitShape& shape = world_->shapes[unit_];
  world_mesh_.clear();
  for (const D3DXVECTOR3& p : shape.meshLocal) world_mesh_.push_back(worldPoint(p));
  // The pointers lead into world_mesh_ and the shape itself, so they hold only until the next
  // GetWorldMesh or a change of the shape's indices.
  positions = world_mesh_.data();
  indices = shape.indices.data();
  indexCount = static_cast<int32_t>(shape.indices.size());
}

inline bool TestPhysicOps::GetMainSphere(TPhSphere& out) {
  if (!unit_) return false;
  out = world_->shapes[unit_].main;
  out.centre = worldPoint(out.centre);
  return true;
}

inline bool TestPhysicOps::GetExtraSpheres(std::vector<TPhSphere>& out) {
  out.clear();
  const TestUnitShape& shape = world_->shapes[unit_];
  if (!shape.hasExtraList) return false;
  for (TPhSphere sphere : shape.extras) {
    sphere.centre = worldPoint(sphere.centre);
    out.push_back(sphere);
  }
  return true;
}

}  // namespace vesk_test
