// The camera's script functions: the camera commands of the render engine's
// set, forwarded to the game camera.
#pragma once

#include <functional>
#include <string>

// A console line ("Camera command: ..."); installed by the interface. Until
// then the line goes to the engine log only, and that is logged once.
extern std::function<void(const std::string& line)> gCameraConsoleLine;

void CE_RegisterScriptFunctions();
