// Calls the Direct3D and DirectSound layers refuse, seen by one observer.
// The game installs none (a refusal costs one atomic load); the test support
// installs one so that a test fails on a call it did not expect refused.
#pragma once

#include <string>

#include "platform/PL_WinTypes.h"

using PL_RefusalObserver = void (*)(const char* layer, const std::string& what, HRESULT result);

void PL_SetRefusalObserver(PL_RefusalObserver observer);  // nullptr removes it
void PL_NoteRefusal(const char* layer, const std::string& what, HRESULT result);
