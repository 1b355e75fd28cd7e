// Ray groups of a ship: visible beam units that game logic switches on and
// off by named groups. The ship builder fills the groups; group names are
// compared ignoring case.
#pragma once

#include <string>
#include <vector>

#include "render/RE_Clam.h"

class TBaseRenderUnit;

class IGameRaysInit : public virtual IEngineObject {
 public:
  virtual void AddRay(const std::string& group, TBaseRenderUnit* ray) = 0;  // fatal for an unknown group
  virtual void AddGroup(const std::string& group) = 0;                      // fatal when it exists
};

class IGameRaysController : public virtual IEngineObject {
 public:
  // Every ray of the group visible or not; fatal for an unknown group.
  virtual void EnableRay(const std::string& group, bool value) = 0;
};

// One named group; it hears of its rays' end and forgets them.
class RayGroupClass : public ClamClass {
 public:
  RayGroupClass(IEngineObject* owner, const std::string& name);
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;  // the rays stay

  const std::string& GetName() const { return name_; }
  void AddRay(TBaseRenderUnit* ray);
  const std::vector<TBaseRenderUnit*>& Rays() const { return rays_; }

 private:
  std::string name_;
  std::vector<TBaseRenderUnit*> rays_;  // not owned
};

class RayOpsClass : public ClamClass, public IGameRaysInit, public IGameRaysController {
 public:
  explicit RayOpsClass(IEngineObject* owner);
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;  // its groups go with it, the rays stay

  void AddRay(const std::string& group, TBaseRenderUnit* ray) override;
  void AddGroup(const std::string& group) override;
  void EnableRay(const std::string& group, bool value) override;

  // The first group, in the order added, of that name in any case; nil when none.
  RayGroupClass* GetGroup(const std::string& name) const;
  const std::vector<RayGroupClass*>& Groups() const { return groups_; }

 private:
  std::vector<RayGroupClass*> groups_;
};
