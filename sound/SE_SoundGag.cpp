/*
 * Hands a fixed notice to the error callback, skipping an empty one.
 */
#include "sound/SE_SoundGag.h"

void TSoundGag::SetErrorCallback(TSoundErrorCallback callback) {
  if (callback) callback("Sound is disable");
}
