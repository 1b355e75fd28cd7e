#include "render/RE_LOD.h"

#include <algorithm>

#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"

namespace {

int32_t primitiveCount(const TRenderObject* renderObject) {
  int32_t count = 0;
  for (uint32_t i = 0; i < renderObject->GetMaterialCount(); ++i)
    if (const ROMaterialClass* subset = renderObject->GetMaterial(i)) count += subset->GetPrimitiveCount();
  return count;
}

}  // namespace

void TBRULOD::AddLOD(const std::string& name, TRenderObject* renderObject, float distance) {
  lodList_.push_back(LodStruct{name, distance, renderObject});
  SortLODs();
}

void TBRULOD::AddLODs(std::vector<LodStruct>* list) {
  if (!list) return;
  for (LodStruct& record : *list) lodList_.push_back(std::move(record));
  list->clear();
  SortLODs();
}

void TBRULOD::SortLODs() {
  std::sort(lodList_.begin(), lodList_.end(),
            [](const LodStruct& a, const LodStruct& b) { return a.distance < b.distance; });
}

bool TBRULOD::SelectRO(int32_t& count, TRenderObject*& renderObject, float value) {
  count = 0;
  renderObject = nullptr;
  for (const LodStruct& record : lodList_) {
    renderObject = record.renderObject;
    if (renderObject) count += primitiveCount(renderObject);
    if (record.distance > value) break;
  }
  return renderObject != nullptr;
}

bool TBRULOD::GetRO(int32_t i, TRenderObject*& renderObject) {
  renderObject = nullptr;
  if (i < 0 || i >= static_cast<int32_t>(lodList_.size())) return false;
  renderObject = lodList_[i].renderObject;
  return renderObject != nullptr;
}
