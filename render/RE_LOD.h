// Level of detail: the variants of one drawable, each with a threshold, kept
// in ascending order so that a unit picks the variant for its viewing size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"

class TRenderObject;

// One entry of a level-of-detail list.
struct LodStruct {
  std::string name;
  float distance = 0;
  TRenderObject* renderObject = nullptr;  // shared, owned by no list
};

class ILODList : public virtual IEngineObject {
 public:
  virtual void AddLOD(const std::string& name, TRenderObject* renderObject, float distance) = 0;
  virtual void AddLODs(std::vector<LodStruct>* list) = 0;  // nil does nothing
  // The first variant whose threshold exceeds the value (the last when none
  // does); count adds up the primitives of every variant visited.
  virtual bool SelectRO(int32_t& count, TRenderObject*& renderObject, float value) = 0;
  virtual bool GetRO(int32_t i, TRenderObject*& renderObject) = 0;  // false past the end or for nil
};

// Owns its records, not their render objects (the model cache keeps those).
class TBRULOD : public TEngineObject, public ILODList {
 public:
  void AddLOD(const std::string& name, TRenderObject* renderObject, float distance) override;
  void AddLODs(std::vector<LodStruct>* list) override;
  bool SelectRO(int32_t& count, TRenderObject*& renderObject, float value) override;
  bool GetRO(int32_t i, TRenderObject*& renderObject) override;
  // SelectRO's variant without its count, which reads every visited variant's
  // materials: a drawing needs only the variant.
  TRenderObject* SelectedRO(float value) const;
  void SortLODs();
  const std::vector<LodStruct>& LodList() const { return lodList_; }

 private:
  size_t selectedIndex(float value) const;  // of a list not empty

  std::vector<LodStruct> lodList_;
};
