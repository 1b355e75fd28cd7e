/*
 * Passes refusals to one observer, loaded once per report so that its removal meanwhile cannot
 * cause a null call.
 */
#include "platform/PL_Refusals.h"

#include <atomic>

namespace {
std::atomic<PL_RefusalObserver> gRefusalObserver{nullptr};
}

void PL_SetRefusalObserver(PL_RefusalObserver observer) {
  gRefusalObserver = observer;
}

void PL_NoteRefusal(const char* layer, const std::string& what, HRESULT result) {
  if (PL_RefusalObserver observer = gRefusalObserver.load()) observer(layer, what, result);
}
