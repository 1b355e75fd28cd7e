// Font tests: a font file added to the process's font table for a test's
// life under a name of the test's choosing (the family is taken from the
// file name), and the render root the text output needs.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/PL_Window.h"
#include "platform/d3d9/D3D9.h"
#include "render/RE_Counters.h"
#include "render/RE_Engine.h"
#include "tests/support/D3DTestSupport.h"
#include "tests/support/TestSupport.h"

namespace vesk_test {

inline const std::string kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

class AddedFont {
 public:
  explicit AddedFont(const std::string& source = kDejaVuSans, const std::string& name = "verdana.ttf") {
    path_ = MakeTempFolder() + "/" + name;
    std::filesystem::copy_file(source, path_);
    EXPECT_TRUE(platform::AddFontResource(path_));
  }
  ~AddedFont() { platform::RemoveFontResource(path_); }
  AddedFont(const AddedFont&) = delete;
  AddedFont& operator=(const AddedFont&) = delete;

 private:
  std::string path_;
};

// gEngine for a test's life.
class RenderRoot {
 public:
  RenderRoot() {
    RE_CreateCounters();
    gEngine = TBaseRenderUnit::Create<TEngineClass>(nullptr);
  }
  ~RenderRoot() {
    if (gEngine) gEngine->Free();
    gDestroyManager->Process();
  }
  RenderRoot(const RenderRoot&) = delete;
  RenderRoot& operator=(const RenderRoot&) = delete;
};

}  // namespace vesk_test
