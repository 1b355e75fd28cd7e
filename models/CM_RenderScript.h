// Script functions of the render engine that the models serve: the ship-unit
// cache and the retired effect and slot functions.
#pragma once

void CM_RegisterRenderScriptFunctions();
