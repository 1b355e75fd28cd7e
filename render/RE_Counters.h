// The render frame number, timers that add up the time of one kind of work,
// and the fixed set of named timers the effect and sound code use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/EngineObject.h"

// NextFrame moves the number on by one and GetFrame reads it, so work done between two NextFrame
// calls sees the same frame number.
class IFrameCounter : public virtual IEngineObject {
 public:
  virtual uint64_t GetFrame() = 0;
  virtual void NextFrame() = 0;
};

// Start writes a stamp into the caller's variable, and the same value must go to Stop. A Start
// without a Stop leaves the total and the count untouched.
class IPerfomanceCounter : public virtual IEngineObject {
 public:
  virtual void Reset() = 0;
  virtual void Start(int64_t& startValue) = 0;
  virtual void Stop(int64_t startValue) = 0;
  virtual float GetTime() = 0;  // microseconds
  virtual void Log() = 0;       // one line in the engine's fast log
};

// Each getter puts its answer into the reference argument. The pointer is borrowed: the timers
// belong to the implementing object and must not be used after it is freed.
class IDebugOps : public virtual IEngineObject {
 public:
  virtual void GetBulletsPC(IPerfomanceCounter*& counter) = 0;
  virtual void GetJetsPC(IPerfomanceCounter*& counter) = 0;
  virtual void GetParticlesPC(IPerfomanceCounter*& counter) = 0;
  virtual void GetBurstPC(IPerfomanceCounter*& counter) = 0;
  virtual void GetShieldsPC(IPerfomanceCounter*& counter) = 0;
  virtual void GetGlowPC(IPerfomanceCounter*& counter) = 0;
  virtual void Reserved() = 0;
};

// Counts from 0 in a plain integer without locking, so reads and steps belong on one thread.
class RenderFrameCounterClass : public TEngineObject, public IFrameCounter {
 public:
  uint64_t GetFrame() override { return frame_; }
  void NextFrame() override { ++frame_; }

 private:
  uint64_t frame_ = 0;
};

class PerfomanceCounterClass : public TEngineObject, public IPerfomanceCounter {
 public:
  explicit PerfomanceCounterClass(const std::string& name) : name_(name) {}
  void Reset() override;
  void Start(int64_t& startValue) override;
  void Stop(int64_t startValue) override;
  float GetTime() override { return total_; }
  void Log() override;
  const std::string& Name() const { return name_; }
  uint32_t Count() const { return count_; }

 private:
  std::string name_;
  // Microseconds summed since the last Reset. A float keeps 24 significant bits, so above
  // 16,777,216, about 16.8 seconds, a single microsecond is too small to change it.
  float total_ = 0.0f;
  // Finished measurements, counted in Stop; the total divided by this is the average, once it is
  // above 0.
  uint32_t count_ = 0;
};

// Getters index the list without a check. They rely on the constructor having filled it and must
// not be called after Free, which empties it.
class DebugOpsClass : public TEngineObject, public IDebugOps {
 public:
  DebugOpsClass();
  void Free() override;  // frees its counters too
  void GetBulletsPC(IPerfomanceCounter*& counter) override { counter = counters_[0]; }
  void GetJetsPC(IPerfomanceCounter*& counter) override { counter = counters_[1]; }
  void GetParticlesPC(IPerfomanceCounter*& counter) override { counter = counters_[2]; }
  void GetBurstPC(IPerfomanceCounter*& counter) override { counter = counters_[3]; }
  void GetShieldsPC(IPerfomanceCounter*& counter) override { counter = counters_[4]; }
  void GetGlowPC(IPerfomanceCounter*& counter) override { counter = counters_[5]; }
  void Reserved() override {}
  // Not part of IDebugOps, so callers need the class pointer, such as gDebugOps.
  void GetSoundsPC(IPerfomanceCounter*& counter) { counter = counters_[15]; }
  const std::vector<PerfomanceCounterClass*>& Counters() const { return counters_; }

 private:
  // Owned here: made in the constructor, freed in Free.
  std::vector<PerfomanceCounterClass*> counters_;
};

// Made at program start by RE_CreateCounters.
extern RenderFrameCounterClass* gRenderFrameCounter;
extern DebugOpsClass* gDebugOps;
void RE_CreateCounters();
