#include "game/ge_Dialog.h"

TGameDialog* gGameDialog = nullptr;
