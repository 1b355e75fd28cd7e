/*
 * Holds the global engine pointer and translates between channel ids and their names.
 */
#include "sound/SE_Interface.h"

#include "core/Conversions.h"

std::unique_ptr<ISoundEngine> gSoundEngine;

namespace {

// Indexed by the SC_ ids, so the order must match them.
const char* const kChannelNames[] = {"All",    "Music",     "Ambience", "Radio", "Battle",
                                     "Dialog", "Interface", "Space",    "Unknow"};

}  // namespace

uint8_t ChannelFromName(const std::string& name) {
  std::string upper = UpperCase(name);
  // Stops before the last entry, since unmatched text gives SC_UNKNOWN anyway.
  for (uint8_t id = SC_ALL; id < SC_UNKNOWN; ++id)
    if (upper == UpperCase(kChannelNames[id])) return id;
  return SC_UNKNOWN;
}

std::string ChannelName(uint8_t channel) {
  return channel <= SC_UNKNOWN ? kChannelNames[channel] : std::string();
}
