// Start-up of the scene objects: their classes in the registries, the
// seams they serve (collision events on render units) and the globals that
// follow the tree's standard nodes.
#pragma once

void ge_InstallSceneObjects();
