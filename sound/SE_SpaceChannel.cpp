/*
 * Starts 3D sounds and decides on every tick which of them may be heard. Play3DSound sets up a
 * buffer and hands its controller to the owner. Tick then runs Optimize, which rebuilds a table of
 * playing and paused buffers through addToList, sorted by key, and walks it to resume, pause or
 * fade each one. EnumSorted prints the table as the last Optimize left it.
 */
#include "sound/SE_SpaceChannel.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "sound/SE_SoundCore.h"

namespace {

// The fraction of the current day passed, × 10^8: the play stamp messages show.
int32_t dayStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // time() gives whole seconds, so the fraction comes from the system clock's remainder.
  auto sinceSecond = std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1);
  double seconds =
      local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + std::chrono::duration<double>(sinceSecond).count();
  // Noon gives 43200 / 86400 × 10^8 = 50000000; the end of the day comes to about 10^8, which
  // still fits an int32_t.
  return static_cast<int32_t>(seconds / 86400.0 * 1e8);
}

}  // namespace

void TSpaceChannel::Tick(int32_t ms) {
  TCustomSoundChannel::Tick(ms);
  try {
    Optimize();
  } catch (const std::exception&) {
    ReportError("TSpaceChannel.Tick: Optimize", "mhl");
  }
}

int32_t TSpaceChannel::Play3DSound(int32_t soundId, int32_t minDistance, int32_t maxDistance, int32_t priorityWeight,
                                   IEngineObject* owner, ISoundObjectController*& controller) {
  // Cleared first, so a failed play leaves the caller with null and not an old link.
  controller = nullptr;
  int32_t index = Play(soundId);
  TCustomSoundBuffer* played = nullptr;
  if (index >= 0 && GetBuffer(index, played)) {
    // The cast is unchecked and relies on newBuffer making 3D buffers; a channel that made another
    // kind would break it.
    auto* buffer = static_cast<TCustom3DSoundBuffer*>(played);
    // The lambda captures this, so the buffer must not send notices after the channel is gone.
    buffer->SetNotify([this](const std::string& text) { Notify(text); });
    buffer->SetDistances(minDistance, maxDistance, priorityWeight);
    buffer->SetPlayStamp(dayStamp());
    buffer->SetVolume(BufferVolume());
    controller = buffer->GetController(owner);
  }
  if (gSoundCore) gSoundCore->Commit();
  return index;
}

void TSpaceChannel::Optimize() {
  ResetEnded();
  sortedCount_ = 0;
  for (size_t i = 0; i < buffers_.size(); ++i) addToList(buffers_[i].get(), static_cast<int32_t>(i));
  // Kept apart from sortedCount_, which drops to 0 at the start of each pass, so the diagnostic
  // list has a finished count.
  lastSortedCount_ = sortedCount_;
  for (int32_t i = 0; i < sortedCount_; ++i) {
    auto* buffer = static_cast<TCustom3DSoundBuffer*>(sortTable_[i].buffer);
    if (i <= maxPlayCount_) {
      buffer->CommitPosition();
      if (buffer->IsPaused()) buffer->Play();
    } else if (buffer->IsLoop()) {
      buffer->Pause();
    } else {
      // Each tick takes one step off. With the step at 2000 and a stored volume starting at 0, it
      // goes -2000, -4000, -6000, -8000, and the fourth tick meets the limit 2000 - 10000 = -8000
      // and stops the sound.
      buffer->SetVolume(buffer->GetStoredVolume() - smartStopStep_);
      if (buffer->GetStoredVolume() <= smartStopStep_ - 10000) buffer->StopAndRewind();
    }
  }
}

// Insertion into the fixed table; with the table full, a sound ranking after
// every entry is left out of this tick and one ranking inside pushes the last
// entry out.
void TSpaceChannel::addToList(TCustomSoundBuffer* item, int32_t index) {
  auto* buffer = dynamic_cast<TCustom3DSoundBuffer*>(item);
  if (!buffer || !(buffer->GetPlaying() || buffer->IsPaused())) return;
  D3DVECTOR listener = gSoundCore ? gSoundCore->GetListenerPosition() : D3DVECTOR{0, 0, 0};
  D3DVECTOR position = buffer->GetPosition();
  double dx = position.x - listener.x, dy = position.y - listener.y, dz = position.z - listener.z;
  double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
  TSortNodeR node;
  // A higher weight makes a sound rank as if nearer, and progress pushes it back. At distance 300,
  // weight 3, progress 1 and time factor 20, the key is 100 + 20 = 120. The weight must not be 0.
  node.key = static_cast<float>(distance / buffer->GetPriorityWeight() + buffer->GetPlayProgress() * timeFactor_);
  node.fileName = buffer->FileName();
  node.distance = static_cast<float>(std::sqrt(dx * dx + dy * dy));
  node.index = index;
  node.buffer = buffer;
  // Equal keys are stepped over, so of two sounds that tie, the one with the lower buffer index
  // stays ahead.
  int32_t at = 0;
  while (at < sortedCount_ && sortTable_[at].key <= node.key) ++at;
  if (at >= kSortTableSize) return;
  int32_t last = std::min(sortedCount_, kSortTableSize - 1);
  for (int32_t i = last; i > at; --i) sortTable_[i] = std::move(sortTable_[i - 1]);
  sortTable_[at] = std::move(node);
  if (sortedCount_ < kSortTableSize) ++sortedCount_;
}

void TSpaceChannel::EnumSorted(std::vector<std::string>& list) {
  for (int32_t k = 0; k < lastSortedCount_; ++k) {
    const TSortNodeR& node = sortTable_[k];
    // Adding 100 or 10000 and cutting the first digit pads with zeros: k = 7 gives "107" and then
    // "07", index 42 gives "10042" and then "0042". Ranks from 100 on show just their last two
    // digits.
    list.push_back(std::to_string(k + 100).substr(1, 2) + " - " + std::to_string(node.index + 10000).substr(1, 4) +
                   "  " + FloatToFixed(2, node.key) + "  " + FloatToFixed(2, node.distance) + "  " + node.fileName);
  }
}

std::string TSpaceChannel::GetStatusLine() {
  return "Space: Playing, Vol=" + VolumeText7(volume_);
}
