// vesk-setup: writes a valid 562-byte "config.bin" into the current folder,
// with defaults a new user can play with, changed by command-line options.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/ConfigBin.h"
#include "core/Conversions.h"

namespace {

// Starts from a default record, applies the command-line options to it from left to right, and
// writes the file only once the finished record has survived an encode and decode. Options come in
// name and value pairs, and a repeated one replaces the earlier value. Those that take a number
// are rows of one table, which serves both the parsing loop and the help text; the two that take
// text are handled by name in main. A bad option ends the run with status 2 before the output is
// touched.
struct IntOption {
  const char* name;
  const char* help;
  // A function rather than a member pointer, because the target fields differ in type and some
  // rows must cast.
  void (*apply)(TConfigRecord&, int32_t);
};

// The lambdas must capture nothing, or they would not convert to the plain function pointer. The
// defaults in brackets are only help text; the real ones are set at the top of main.
const IntOption kIntOptions[] = {
    {"--width", "screen width in pixels (1024)",
     [](TConfigRecord& c, int32_t v) { c.width = static_cast<uint32_t>(v); }},
    {"--height", "screen height in pixels (768)",
     [](TConfigRecord& c, int32_t v) { c.height = static_cast<uint32_t>(v); }},
    {"--fullscreen", "0 = windowed, 1 = full screen (0)",
     [](TConfigRecord& c, int32_t v) { c.fullScreen = static_cast<uint8_t>(v); }},
    {"--sound", "0 = silent, 1 = sound on (1)",
     [](TConfigRecord& c, int32_t v) { c.soundOn = static_cast<uint8_t>(v); }},
    {"--adapter", "adapter selection, -1 = default (-1)", [](TConfigRecord& c, int32_t v) { c.adapter = v; }},
    {"--device-type", "Direct3D device type, 1 = hardware (1)", [](TConfigRecord& c, int32_t v) { c.deviceType = v; }},
    {"--refresh", "refresh rate in Hz (60)", [](TConfigRecord& c, int32_t v) { c.refreshRate = v; }},
    {"--backbuffer-format", "back-buffer format number (22)",
     [](TConfigRecord& c, int32_t v) { c.backBufferFormat = v; }},
    {"--depth-format", "depth-stencil format number (75)", [](TConfigRecord& c, int32_t v) { c.depthFormat = v; }},
    {"--texture-divisor", "texture size divisor (0)", [](TConfigRecord& c, int32_t v) { c.textureSizeDivisor = v; }},
    {"--multisample", "multisample type (0)", [](TConfigRecord& c, int32_t v) { c.multisample = v; }},
    {"--nozzles", "engine jet effects 0/1 (1)",
     [](TConfigRecord& c, int32_t v) { c.nozzles = static_cast<uint8_t>(v); }},
    {"--debug-view", "draw bounding spheres only 0/1 (0)",
     [](TConfigRecord& c, int32_t v) { c.debugView = static_cast<uint8_t>(v); }},
    {"--show-bspheres", "show bounding spheres 0/1 (0)",
     [](TConfigRecord& c, int32_t v) { c.showBSpheres = static_cast<uint8_t>(v); }},
    {"--log", "write log.txt 0/1 (1)", [](TConfigRecord& c, int32_t v) { c.logTxt = static_cast<uint8_t>(v); }},
    {"--memlog", "write memlog.xls 0/1 (1)", [](TConfigRecord& c, int32_t v) { c.memLog = static_cast<uint8_t>(v); }},
};

// Options that main handles itself have no table row, so their lines are added by hand. Names are
// padded to 20 columns; the longest, --backbuffer-format, takes 19.
void printHelp() {
  std::printf(
      "usage: vesk-setup [option value]...\n"
      "Writes config.bin into the current folder.\n\n");
  for (const IntOption& option : kIntOptions) std::printf("  %-20s %s\n", option.name, option.help);
  std::printf("  %-20s %s\n", "--adapter-name", "adapter description text (empty)");
  std::printf("  %-20s %s\n", "--output", "file to write (config.bin)");
  std::printf("  %-20s %s\n", "--help", "this list");
}

// Returns the exit status so that main can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "vesk-setup: %s (see --help)\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  TConfigRecord config;
  SetDefaultConfig(config);
  // These assignments come after SetDefaultConfig so that they win over its values, and before the
  // option loop so that the command line can still change them.
  config.depthFormat = 75;
  // Sound on: a machine without a sound device is told once and plays silent.
  config.soundOn = 1;
  config.logTxt = 1;
  config.memLog = 1;
  std::string output = "config.bin";

  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Tested before the missing-value check because it takes no value and may stand last.
    if (name == "--help" || name == "-h") {
      printHelp();
      return 0;
    }
    if (i + 1 >= args.size()) return fail("missing value for " + name);
    // Steps onto the value, and the loop's own increment then moves to the next name. The value is
    // taken as it stands, so "--adapter -1" yields "-1" even though it begins with a dash.
    const std::string& value = args[++i];
    if (name == "--output") {
      output = value;
      continue;
    }
    if (name == "--adapter-name") {
      if (value.size() >= kAdapterDescriptionSize) return fail("adapter description longer than 512 characters");
      config.adapterDescription = value;
      continue;
    }
    const IntOption* option = nullptr;
    for (const IntOption& candidate : kIntOptions)
      if (name == candidate.name) option = &candidate;
    if (!option) return fail("unknown option " + name);
    int32_t number = 0;
    if (!TryTextToInt(value, number)) return fail("not a number: " + value);
    option->apply(config, number);
  }

  // Refuse what the game would only send back here.
  TConfigRecord check;
  // The check reads the encoded bytes, not config, so it judges the values as they come back from
  // the file format.
  auto bytes = EncodeConfig(config);
  if (DecodeConfig(bytes.data(), bytes.size(), check) != ConfigReadResult::Ok) return fail(ConfigProblem(check));
  if (!WriteConfigFile(output, config)) return fail("cannot write " + output);
  std::printf("vesk-setup: wrote %s (%ux%u, %s, sound %s)\n", output.c_str(), config.width, config.height,
              config.fullScreen ? "full screen" : "windowed", config.soundOn ? "on" : "off");
  return 0;
}
