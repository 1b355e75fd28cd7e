// The program's assembly: every subsystem registers and installs its seams
// here, and TCore::Start makes them in the start-up order.
#pragma once

// Start-up's first step, once: every subsystem registers its script functions
// and installs the seams through which lower floors reach it (among them the
// core's tick steps and program steps). The test programs run it too.
void InstallSubsystems();
