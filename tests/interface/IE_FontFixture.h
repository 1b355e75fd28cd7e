// A null Direct3D device as the engine's device, "verdana.ttf" in the font
// table and the interface's font state torn down after each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/Core.h"
#include "interface/IE_Fonts.h"
#include "interface/IE_GdiFonts.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "tests/support/Devices.h"
#include "tests/support/FontTestSupport.h"
#include "tests/support/TestSupport.h"

// Program end of the fonts, then the buffers their glyphs gave back; the
// device stays.
inline void FreeFonts() {
  IE_FreeFonts();
  gDestroyManager->Process();
  delete gBuffersManager;
  gBuffersManager = nullptr;
  if (gD3DDevice) RE_ResetStateCache();
}

class FontFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(device_.Result(), S_OK);
    device_.Install();
    RE_ResetStateCache();
    // Buffers of an earlier device may come back at the same address.
    RE_ForgetStreamCache();
    // Text is drawn inside the frame's scene, as in the game.
    ASSERT_EQ(gD3DDevice->BeginScene(), S_OK);
    inScene_ = true;
  }

  void TearDown() override {
    if (inScene_) {
      EXPECT_EQ(gD3DDevice->EndScene(), S_OK);
    }
    FreeFonts();
    gScaleX = 1.0f;
  }

  // The library over the screen's context, as when no device surface is given.
  GDIFontLibClass& Library() {
    if (!gGDIFontLib) gGDIFontLib = new GDIFontLibClass(nullptr);
    return *gGDIFontLib;
  }

  GDIFontClass* MakeFont(int32_t size) {
    IFontInterface* font = nullptr;
    Library().CreateFont("Verdana", size, font);
    return dynamic_cast<GDIFontClass*>(font);
  }

  static PixelAnalizerClass* Renderer(IFontInterface* font) {
    IEngineObject* renderOps = nullptr;
    font->GetRenderOps(renderOps);
    return dynamic_cast<PixelAnalizerClass*>(renderOps);
  }

  // The points of the batch: those written so far, or the last frame's.
  static uint32_t BatchCount() { return gTextPointBuffer->GetMaterial(0)->GetPrimitiveCount(); }
  static std::vector<TLColorTexVertex> BatchPoints() {
    if (gTextPointVertices) return {gTextPointVertices, gTextPointVertices + BatchCount()};
    void* data = nullptr;
    EXPECT_EQ(gTextPointBuffer->LockVertices(data, 0, kTextPointCapacity, D3DLOCK_READONLY), S_OK);
    const auto* points = static_cast<const TLColorTexVertex*>(data);
    std::vector<TLColorTexVertex> copy(points, points + BatchCount());
    gTextPointBuffer->UnlockVertices();
    return copy;
  }

  vesk_test::NullDevice device_{320, 200, D3DFMT_UNKNOWN};
  vesk_test::ErrorCapture errors;
  vesk_test::AddedFont verdana;
  bool inScene_ = false;
};
