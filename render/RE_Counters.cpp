/*
 * Measures time spent on kinds of work and keeps the frame number printed beside it. The caller
 * holds each start stamp and hands it back to Stop, so a timer only stores a sum and a count.
 */
#include "render/RE_Counters.h"

#include "core/Conversions.h"
#include "core/Logs.h"
#include "platform/PL_System.h"

RenderFrameCounterClass* gRenderFrameCounter = nullptr;
DebugOpsClass* gDebugOps = nullptr;

void PerfomanceCounterClass::Reset() {
  total_ = 0.0f;
  count_ = 0;
}

void PerfomanceCounterClass::Start(int64_t& startValue) {
  startValue = platform::QueryPerformanceCounter();
}

void PerfomanceCounterClass::Stop(int64_t startValue) {
  // Overlapping measurements on one timer each add their full length: two spans of 300
  // microseconds running together add 600.
  total_ += MicrosecondsSince(startValue);
  ++count_;
}

// Logging does not reset the timer. Three stops at frame 120 give "  JetsPC[3](120):", a tab and
// the total.
void PerfomanceCounterClass::Log() {
  if (!gLogProvider) return;
  const uint64_t frame = gRenderFrameCounter ? gRenderFrameCounter->GetFrame() : 0;
  gLogProvider->GetLog()->Add("  " + name_ + "[" + std::to_string(count_) + "](" + std::to_string(frame) + "):\t" +
                              FloatToText(total_));
}

DebugOpsClass::DebugOpsClass() {
  // The order is fixed by the getters, which fetch by position: 0 to 5 for the first six names and
  // 15 for SoundsPC. Add new names at the end.
  static const char* const kNames[] = {"BulletsPC",   "JetsPC",      "ParticlesPC", "BurstPC", "ShieldsPC",
                                       "GlowPC",      "CollisionPC", "Smokes",      "Morph",   "Animator",
                                       "JetsLinesPC", "ShipsPC",     "TurretsPC",   "DustsPC", "LampsPC",
                                       "SoundsPC",    "User9PC",     "User10PC",    "User11PC"};
  for (const char* name : kNames) counters_.push_back(new PerfomanceCounterClass(name));
}

void DebugOpsClass::Free() {
  for (PerfomanceCounterClass* counter : counters_) counter->Free();
  counters_.clear();
  TEngineObject::Free();
}

void RE_CreateCounters() {
  if (!gRenderFrameCounter) gRenderFrameCounter = new RenderFrameCounterClass();
  if (!gDebugOps) gDebugOps = new DebugOpsClass();
}
