// The system's stb_image as the image reader uses it: from memory, only the
// file kinds the texture loader reads, no larger than the loader allows.
#pragma once

#define STBI_NO_STDIO
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_TGA
#define STBI_MAX_DIMENSIONS 8192
#include "stb_image.h"
