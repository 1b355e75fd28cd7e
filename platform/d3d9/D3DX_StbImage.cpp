// The system's stb_image decoder, in a unit of its own so its one known
// undefined shift can be left out of the sanitizer checks without leaving
// out the engine's code: its JPEG bit reader (v2.27) lets the count of
// buffered bits go negative when a marker cuts a scan short, and then shifts
// by more than 31. The CPU masks the count, so such a corrupt file only
// decodes to wrong pixels; later versions of the library stop at the cut.
// The guards against its other faults are in D3DX_Image.cpp.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#include "platform/d3d9/D3DX_StbImage.h"
#pragma GCC diagnostic pop
