// Writes the demo textures into a data folder.
// Usage: vesk-texgen <data folder>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/texgen/TG_Textures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vesk-texgen <data folder>\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  for (const texgen::DemoTexture& texture : texgen::MakeDemoTextures()) {
    // Texture paths may name subfolders, and an ofstream creates no directories, so the parent has
    // to exist before the file is opened.
    const std::filesystem::path path = folder / texture.path;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(texture.bytes.data()), std::streamsize(texture.bytes.size()));
    // A failed open leaves the stream failed too, so this one test covers both opening and
    // writing. Textures written before the failure stay in the folder.
    if (!out) {
      std::fprintf(stderr, "vesk-texgen: cannot write %s\n", path.string().c_str());
      return 1;
    }
    std::printf("%s\n", path.string().c_str());
  }
  return 0;
}
