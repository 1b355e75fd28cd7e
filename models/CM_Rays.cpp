/*
 * Keeps named groups of rays and shows or hides a whole group at once. A group must be added
 * before rays can be put in it or switched. Neither level owns its rays: a group subscribes to
 * each of them and drops its pointer when the ray reports its end, and the component drops groups
 * in the same way.
 */
#include "models/CM_Rays.h"

#include <algorithm>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "render/RE_BaseRenderUnit.h"

// --- RayGroupClass

RayGroupClass::RayGroupClass(IEngineObject* owner, const std::string& name) : ClamClass(owner), name_(name) {}

// The link brings the ray's end message to this group; without it a dead ray's pointer would stay
// in the list.
void RayGroupClass::AddRay(TBaseRenderUnit* ray) {
  rays_.push_back(ray);
  LinkSubscriber(ray);
}

void RayGroupClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // The sender and the list hold different pointer types, so the two are compared through GetSelf.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender)
    std::erase_if(rays_, [sender](TBaseRenderUnit* ray) { return ray->GetSelf() == sender->GetSelf(); });
  ClamClass::Message(sender, msg, param);
}

void RayGroupClass::Free() {
  // The rays live on; their links to this group end here.
  for (TBaseRenderUnit* ray : rays_)
    if (ray->IsSubscriber(this)) ray->RemoveSubscriber(this);
  rays_.clear();
  ClamClass::Free();
}

// --- RayOpsClass

RayOpsClass::RayOpsClass(IEngineObject* owner) : ClamClass(owner) {}

RayGroupClass* RayOpsClass::GetGroup(const std::string& name) const {
  for (RayGroupClass* group : groups_)
    if (SameTextIgnoreCase(group->GetName(), name)) return group;
  return nullptr;
}

void RayOpsClass::AddGroup(const std::string& group) {
  // Names differing only in case count as the same group, so "Left" is refused after "LEFT".
  if (GetGroup(group)) {
    ReportError("RayOpsClass.AddGroup: GetGroup(" + group + ",g): group already exists", "mhl");
    return;
  }
  groups_.push_back(new RayGroupClass(this, group));
}

void RayOpsClass::AddRay(const std::string& group, TBaseRenderUnit* ray) {
  RayGroupClass* found = GetGroup(group);
  if (!found) {
    ReportError("RayOpsClass.AddRay: not GetGroup(" + group + ")", "mhl");
    return;
  }
  found->AddRay(ray);
}

void RayOpsClass::EnableRay(const std::string& group, bool value) {
  RayGroupClass* found = GetGroup(group);
  if (!found) {
    ReportError("RayOpsClass.EnableRay: not GetGroup(" + group + ",g)", "mhl");
    return;
  }
  // A ray whose visibility change ends it leaves the list while it is walked.
  const std::vector<TBaseRenderUnit*> rays = found->Rays();
  for (TBaseRenderUnit* ray : rays) ray->SetVisible(value);
}

void RayOpsClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender)
    std::erase_if(groups_, [sender](RayGroupClass* group) { return group->GetSelf() == sender->GetSelf(); });
  ClamClass::Message(sender, msg, param);
}

void RayOpsClass::Free() {
  // The groups are this component's clams: they hear of its end and go.
  groups_.clear();
  ClamClass::Free();
}
