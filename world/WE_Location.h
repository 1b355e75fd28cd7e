// Locations: places inside a planet system (a station area, a nebula) whose
// helpers, universal helpers, bounding spheres and fog effects come from one
// model file. A location draws no geometry of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/RE_BaseRenderUnit.h"

class CMTreeClass;

constexpr uint64_t LOCATION_FLAG_LOCATION = 0x1;
constexpr uint64_t LOCATION_FLAG_PLANETSYSTEM = 0x2;

class WELocationClass : public TBaseRenderUnit {
 public:
  void Init(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<WELocationClass>; }
  void Free() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Tick(float dt) override {}  // a location never counts down a lifetime nor turns

  // Reads the model file: name, bounding spheres, helpers and universal
  // helpers; then transforms with the parent's local matrix.
  virtual void Load(const std::string& name);
  // Fatal while a bit of the unit's first flag set is set.
  void SetLocationFlags(uint64_t bits);
  uint64_t GetLocationFlags() const { return locationFlags_; }
  CMTreeClass* GetTree() const { return tree_; }

  // A fog effect (under the render root) per universal helper whose name
  // holds "fog:" in any case, at the helper's place in this unit's local
  // frame, sized by the helper's radius. Each call adds a new set.
  void CreateFog();
  void ReleaseFogs();  // marks every fog effect still alive discarded
  // The fog effects still alive: a pooled effect goes back to its pool
  // without a word, so fogs are held by handle and looked up alive.
  std::vector<TBaseRenderUnit*> Fogs() const;

  // True when `location` is `unit` itself or one of its direct children;
  // otherwise `location` becomes nil. A nil `location` is fatal.
  static bool FindInChilds(TBaseRenderUnit* unit, TBaseRenderUnit*& location);

 protected:
  ~WELocationClass() override;

 private:
  uint64_t locationFlags_ = 0;
  CMTreeClass* tree_ = nullptr;  // the location's own tree, not the model cache's
  std::vector<uint32_t> fogs_;   // handles of the fog effects
};

// The template name of a fog helper ("fog:" + template + a two-character
// suffix, the marker in any case); "" when the name is no fog helper.
std::string FogTemplateOfHelper(const std::string& helperName);
