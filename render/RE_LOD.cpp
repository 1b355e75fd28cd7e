/*
 * Keeps drawable variants sorted by ascending threshold, so one forward scan finds the variant for
 * a viewing value. Both adders sort after inserting, and both selectors share selectedIndex, so
 * the drawing and the primitive count agree on the choice.
 */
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

// Moves the records out and leaves the caller's vector empty; render objects are passed on as
// plain pointers.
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

// With thresholds 10, 50 and 200, value 30 gives index 1, value 10 also gives 1 because equality
// moves on, and 500 gives 2.
size_t TBRULOD::selectedIndex(float value) const {
  size_t i = 0;
  while (i + 1 < lodList_.size() && !(lodList_[i].distance > value)) ++i;
  return i;
}

TRenderObject* TBRULOD::SelectedRO(float value) const {
  return lodList_.empty() ? nullptr : lodList_[selectedIndex(value)].renderObject;
}

bool TBRULOD::SelectRO(int32_t& count, TRenderObject*& renderObject, float value) {
  count = 0;
  renderObject = nullptr;
  if (lodList_.empty()) return false;
  const size_t selected = selectedIndex(value);
  // Variants of 1000, 400 and 100 primitives with index 1 selected count 1400.
  for (size_t i = 0; i <= selected; ++i)
    if (TRenderObject* visited = lodList_[i].renderObject) count += primitiveCount(visited);
  renderObject = lodList_[selected].renderObject;
  return renderObject != nullptr;
}

bool TBRULOD::GetRO(int32_t i, TRenderObject*& renderObject) {
  renderObject = nullptr;
  if (i < 0 || i >= static_cast<int32_t>(lodList_.size())) return false;
  renderObject = lodList_[i].renderObject;
  return renderObject != nullptr;
}
