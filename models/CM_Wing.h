// Wing and mesh units: a wing is a ship part built from its own mesh entry
// that hands its jets and lamps to the ship it hangs on; a mesh unit is made
// of render objects taken from a model by object name.
#pragma once

#include <string>

#include "render/RE_BaseRenderUnit.h"

class CMTreeClass;
class INozzlesController;
class INozzlesDriver;
class NozzlesController;

class WingClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<WingClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Setup(TBaseRenderUnit* parent) override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void RenderSelf() override;  // no view test, no level of detail
  // Makes the wing's jets and lamps from its mesh entry and, under a ship,
  // adds them to the ship's nozzle controller.
  void OnAttach(TBaseRenderUnit* parent) override;
  // Takes the wing's jets and lamps from the ship's controller (the jets
  // run out, the lamps go) and lets the wing's own controller go.
  void OnDetach() override;
  bool DiscardBRU() override;
  bool GetBPU(IRenderUnitPhysics*& bpu) const override;  // the parent ship's

  // Builds the wing from the mesh entry (the last argument is not used).
  void LoadFromFile(const std::string& meshId, const std::string& name, const std::string& unused);
  const std::string& GetMeshId() const { return meshId_; }

  // The interface queries: the controller is made on the first query; the
  // driver only once the controller exists.
  INozzlesController* GetNozzlesController();
  INozzlesDriver* GetNozzlesDriver();

 private:
  void releaseNozzles();

  std::string meshId_;
  NozzlesController* nozzles_ = nullptr;
  IGameInterface* gameOps_ = nullptr;
};

class MeshClass : public TBaseRenderUnit {
 public:
  TBRUClass ClassType() const override { return &NewRenderUnit<MeshClass>; }
  bool ClassTicks() const override { return !KeepsBaseTick(this); }
  void Setup(TBaseRenderUnit* parent) override;
  void RenderSelf() override;  // nothing outside the view

  // Name, strID, the model's bounding spheres and helpers. Returns true.
  bool LoadFromCM(const std::string& file, const std::string& name, const std::string& strID);
  // The model's object of that name as a render object of the unit, whose
  // matrix becomes the unit's rest matrix; a missing object is reported and
  // nothing is added.
  bool AddROFromCM(const std::string& file, const std::string& objectName);

 private:
  void keepTree(CMTreeClass* tree);
};

// The nozzle controller a unit answers (ships and wings), made on the first
// query; nil for other units.
INozzlesController* CM_NozzlesControllerOf(TBaseRenderUnit* unit);
// Registers WingClass with the class registry.
void CM_RegisterWingClass();
