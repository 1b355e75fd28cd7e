/*
 * Turns script calls into calls on the global sound engine. engine_Sound gathers the service name,
 * the channel and the argument count into a SoundCall; runService then matches the service name,
 * reads the further arguments that service needs and calls the engine. A refused request comes
 * back as fault text, which engine_Sound reports together with the service and channel, while the
 * script gets no result value. SE_RegisterScriptFunctions has to run before scripts can reach
 * these functions by name.
 */
#include "sound/SE_Script.h"

#include <string>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "sound/SE_Interface.h"
#include "sound/SE_WaveFile.h"

namespace {

// Argument indexes count from 1: the service is 1, the channel 2, and a service's own parameters
// start at 3. Those parameters are read only when the chosen service asks for them.
struct SoundCall {
  lua_State* state;
  int count;
  std::string service;
  uint8_t channel;

  std::string text(int index) const { return ScriptArgText(state, index); }
  double number(int index) const { return ScriptArgCheckedNumber(state, index, "engine_Sound " + service); }
  // A whole number read from the argument's text.
  bool whole(int index, int32_t& value) const { return TryTextToInt(text(index), value); }
  // The number truncated toward zero, first narrowed to a single when asked;
  // one without a whole int32 value (NaN, infinity, huge) is reported as a bad
  // number, as the text conversions report one.
  int32_t truncated(int index, bool asSingle = false) const {
    // 2.9 gives 2 and -2.9 gives -2. With asSingle the second conversion overwrites the first
    // result, so 16777217 becomes 16777216, the nearest single. If the report returns, the service
    // still goes on with whatever result holds.
    double value = ScriptArgNumber(state, index);
    int32_t result = 0;
    if (!TryFloatToInt32(value, result) || (asSingle && !TryFloatToInt32(static_cast<float>(value), result)))
      ReportError("Exception zks2i: _str=" + text(index) + ": engine_Sound " + service, "mhl");
    return result;
  }
};

// The service's work; returns the fault text, empty when there is none.
std::string runService(const SoundCall& call) {
  // Dereferenced without a check: engine_Sound gets here only after finding gSoundEngine set and
  // the channel known.
  ISoundEngine& engine = *gSoundEngine;
  const std::string& service = call.service;
  uint8_t channel = call.channel;
  if (service == "CAPABILITES") {
    engine.GetCapabilities();
  } else if (service == "SMARTSTOPSTEP") {
    engine.SetSmartStopStep(channel, call.truncated(3));
  } else if (service == "ROLLOFF") {
    engine.SetRolloffFactor(static_cast<float>(call.number(3)));
  } else if (service == "MAXPLAYCOUNT") {
    engine.SetMaxPlayCount(channel, call.truncated(3));
  } else if (service == "DISTANCE") {
    engine.SetDistanceFactor(static_cast<float>(call.number(3)));
  } else if (service == "DOPPLER") {
    engine.SetDopplerFactor(static_cast<float>(call.number(3)));
  } else if (service == "TIMEFACTOR") {
    engine.SetTimeFactor(call.truncated(3, true));
  } else if (service == "ENUM") {
    std::vector<std::string> list;
    engine.Enum(channel, list);
  } else if (service == "START") {
    engine.Start(channel);
  } else if (service == "LOOP") {
    // Only the exact text "1" turns the loop on; other text, such as "true", turns it off.
    engine.SetLoop(channel, call.text(3) == "1");
  } else if (service == "VOLUME") {
    int32_t level = 0;
    // Unreadable text becomes -1 and so fails the same range check as 0 or 101; "50" passes and
    // sets 0.5.
    if (!call.whole(3, level)) level = -1;
    if (level < 1 || level > 100) return "wrong level value. Volume=" + std::to_string(level);
    // A valid level for SC_ALL raises no fault but changes nothing; for a single channel it also
    // lifts the mute.
    if (channel != SC_ALL) {
      engine.SetMute(channel, false);
      engine.SetVolume(channel, static_cast<float>(level) / 100.0f);
    }
  } else if (service == "MUTE") {
    std::string param = UpperCase(call.text(3));
    if (param == "ON")
      engine.SetMute(channel, true);
    else if (param == "OFF")
      engine.SetMute(channel, false);
    else
      return "incorrect param - \"" + param + "\"";
  } else if (service == "MUTETIME") {
    int32_t ms = 1;
    if (!call.whole(3, ms)) ms = 1;
    engine.SetMuteTime(channel, ms);
  } else if (service == "STOP") {
    engine.Stop(channel);
  } else if (service == "ADD" || service == "PLAY") {
    bool add = service == "ADD";
    // The count includes the service and the channel. ADD needs five more (file, two fades,
    // callback, loop flag), 2 + 5 = 7; PLAY has no loop flag and needs 6.
    if (call.count < (add ? 7 : 6)) return "be shy of params";
    int32_t fadeIn = 0, fadeOut = 0;
    if (!call.whole(4, fadeIn)) return "incorrect fadein time";
    if (!call.whole(5, fadeOut)) return "incorrect fadeout time";
    if (add)
      engine.Add(channel, call.text(3), fadeIn, fadeOut, call.text(6), call.text(7) == "1");
    else
      engine.Play(channel, call.text(3), fadeIn, fadeOut, call.text(6));
  } else if (service == "CLEAR") {
    engine.Clear(channel);
  } else if (service == "PLAYSOUND") {
    int32_t id = 0;
    if (!call.whole(3, id)) id = 0;
    engine.PlaySound(channel, id);
  } else {
    return "incorrect service";
  }
  return std::string();
}

}  // namespace

// The service name is upper-cased, so scripts may write it in either case, and a missing channel
// argument means SC_ALL.
int engine_Sound(lua_State* state) {
  SoundCall call{state, ScriptArgCount(state), UpperCase(ScriptArgText(state, 1)), SC_ALL};
  std::string channelArg = call.count >= 2 ? ScriptArgText(state, 2) : std::string();
  if (call.count >= 2) call.channel = ChannelFromName(channelArg);
  std::string fault;
  // Tested before the engine, so a bad channel name is reported even when there is no engine; a
  // known channel without an engine is dropped silently.
  if (call.channel == SC_UNKNOWN) {
    fault = "incorrect channel";
  } else if (gSoundEngine) {
    try {
      fault = runService(call);
    } catch (...) {
      ReportError("function engine_Sound fault! Service - " + call.service + ", Channel - " + channelArg, "mhl");
      return 0;
    }
  }
  // Stands outside the try block, so an exception raised by this report reaches the caller instead
  // of being caught above as a service fault.
  if (!fault.empty())
    ReportError("engine_Sound fault - " + fault + "; Service: " + call.service + ", Channel: " + UpperCase(channelArg) +
                    ", ParamCount= " + std::to_string(call.count),
                "mhl");
  return 0;
}

int engine_PlaySound(lua_State* state) {
  std::string fileName = ScriptArgText(state, 1);
  // Only this exact name is the interface channel here.
  if (ScriptArgText(state, 2) != "interface" || !gSoundEngine) return 0;
  // No fades, callback or loop; the id that Add returns is what PlaySound needs.
  int32_t id = gSoundEngine->Add(SC_INTERFACE, fileName, 0, 0, std::string(), false);
  gSoundEngine->PlaySound(SC_INTERFACE, id);
  return 0;
}

int engine_SoundLength(lua_State* state) {
  return ScriptPushText(state, std::to_string(SoundDuration(ScriptArgText(state, 1))));
}

int engine_LoadSound(lua_State* state) {
  ScriptArgText(state, 1);
  ScriptArgText(state, 2);
  return 0;
}
int engine_UnloadSound(lua_State*) {
  return 0;
}
int engine_UnloadAllSounds(lua_State*) {
  return 0;
}
int engine_StopSound(lua_State*) {
  return 0;
}
int engine_SetSoundPan(lua_State*) {
  return 0;
}

void SE_RegisterScriptFunctions() {
  RegisterScriptFunction<engine_LoadSound>("engine_LoadSound");
  RegisterScriptFunction<engine_UnloadSound>("engine_UnloadSound");
  RegisterScriptFunction<engine_UnloadAllSounds>("engine_UnloadAllSounds");
  RegisterScriptFunction<engine_PlaySound>("engine_PlaySound");
  RegisterScriptFunction<engine_StopSound>("engine_StopSound");
  RegisterScriptFunction<engine_SoundLength>("engine_SoundLength");
  RegisterScriptFunction<engine_SetSoundPan>("engine_SetSoundPan");
  RegisterScriptFunction<engine_Sound>("engine_Sound");
}

void PlayInterfaceSound(const std::string&) {}
void StopInterfaceSound(const std::string&) {}
