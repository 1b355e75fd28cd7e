// The space channel: 3D sounds ranked every frame by distance to the
// listener, priority weight and play progress; the best-ranked play, the
// surplus loops pause and the surplus one-shots fade out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sound/SE_Channels.h"

struct TSortNodeR {
  float key = 0.0f;  // lower ranks first
  std::string fileName;
  float distance = 0.0f;  // in the x-y plane, for the diagnostic list
  int32_t index = 0;
  TCustomSoundBuffer* buffer = nullptr;
};

class TSpaceChannel : public TMultisoundChannel {
 public:
  static constexpr int32_t kSortTableSize = 201;

  void Tick(int32_t ms) override;
  // The instance index, or -1 when the id is not loaded; `controller` gets
  // the link the owner moves the sound through.
  int32_t Play3DSound(int32_t soundId, int32_t minDistance, int32_t maxDistance, int32_t priorityWeight,
                      IEngineObject* owner, ISoundObjectController*& controller);
  void SetTimeFactor(int32_t factor) { timeFactor_ = factor; }
  void SetSmartStopStep(int32_t millibels) { smartStopStep_ = millibels; }
  void SetMaxPlayCount(int32_t count) { maxPlayCount_ = count; }
  void EnumSorted(std::vector<std::string>& list);
  std::string GetStatusLine();
  int32_t LastSortedCount() const { return lastSortedCount_; }
  void Optimize();

 protected:
  std::unique_ptr<TCustomSoundBuffer> newBuffer() override { return std::make_unique<TFast3DSoundBuffer>(); }

 private:
  void addToList(TCustomSoundBuffer* buffer, int32_t index);

  int32_t smartStopStep_ = 2000;
  int32_t timeFactor_ = 20;
  std::array<TSortNodeR, kSortTableSize> sortTable_;
  int32_t sortedCount_ = 0;
  int32_t maxPlayCount_ = 5;
  int32_t lastSortedCount_ = 0;
};
