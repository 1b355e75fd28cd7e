// Viewport units made, found, placed, drawn and hidden by the list, and the
// viewport and video nodes that show them: shared units, no scene while
// fading, the faults of wrong lists, kinds and indexes, the clip's end, and
// the desktop's video playback through its "VideoPlayer".
#include "interface/IE_ViewportNodes.h"

#include <gtest/gtest.h>

#include "core/Core.h"
#include "core/VarList.h"
#include "core/ge_events.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_VideoNode.h"
#include "models/CM_Multirole.h"
#include "render/RE_Engine.h"
#include "tests/interface/IE_NodeFixture.h"
#include "tests/support/Devices.h"
#include "tests/support/FontTestSupport.h"

namespace {

using vesk_test::ReportedFatal;

class ViewportNodes : public vesk_test::NodeTest {
 protected:
  ViewportNodes() {
    device_.Install();
    gEngine->CreateDrawObjects();  // the root's viewport becomes the device's
    gViewPortList = &list_;
    gScaleX = gScaleY = 1.0f;
  }

  // A unit of the list made beforehand, as other engine parts preload
  // them: a clip's unit needs no model.
  int32_t preloaded(const std::string& name) {
    list_.PreloadMesh(name, "self", "video");
    return list_.FindByName(name);
  }
  template <typename T = TViewportNode>
  T* node(const std::string& name, int32_t left, int32_t top) {
    T* made = add<T>(desk_, name);
    made->SetLeft(left);
    made->SetTop(top);
    made->SetWidth(100);
    made->SetHeight(80);
    return made;
  }
  D3DVIEWPORT9 placeOf(int32_t index) {
    D3DVIEWPORT9 rect{};
    gEngine->GetViewports()->GetViewportRect(list_.GetViewPort(index)->GetViewportIndex(), rect);
    return rect;
  }

  vesk_test::NullDevice device_{1024, 768};
  vesk_test::RenderRoot root_;  // made after the device it draws with
  vesk_test::RestoreGlobals<TViewPortList*, float, float> restoreList_{gViewPortList, gScaleX, gScaleY};
  TViewPortList list_;
};

TEST_F(ViewportNodes, PreloadedUnitsWaitHiddenUnderTheRootWithAViewportOfTheirOwn) {
  const int32_t index = preloaded("intro");
  ASSERT_EQ(index, 0);
  TBaseRenderUnit* unit = list_.GetViewPort(index);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->Parent(), gEngine);
  EXPECT_EQ(unit->GetName(), "intro");
  EXPECT_NE(unit->GetViewportIndex(), gEngine->GetMainViewportIndex());
  EXPECT_FALSE(unit->_Is(BRU_VISIBLE));
  const D3DVIEWPORT9 place = placeOf(index);
  EXPECT_EQ(place.X, 1u);
  EXPECT_EQ(place.Width, 1u);

  list_.PreloadMesh("intro", "ext", "video");  // found again, not made twice
  EXPECT_EQ(list_.Count(), 1);
  EXPECT_EQ(list_.FindByName("Intro"), -1);  // names are exact

  machine_.RunCommand("engine_RegistryModel('ext', 'video', 'outro')");  // list, class, model
  EXPECT_EQ(list_.FindByName("outro"), 1);
  EXPECT_TRUE(capture_.Messages().empty());
}

// A ship of a preview's model joining the game preloads that model: the
// preview on show keeps its box and stays shown.
TEST_F(ViewportNodes, APreloadOfAViewportOnShowLeavesItAsItIs) {
  const int32_t index = list_.SetViewPort("clip", RECT{10, 20, 110, 100}, true, 0, VK_VIDEO, true);
  ASSERT_GE(index, 0);
  list_.PreloadMesh("clip", "self", "video");
  EXPECT_EQ(list_.Count(), 1);
  EXPECT_TRUE(list_.GetViewPort(index)->_Is(BRU_VISIBLE));
  const D3DVIEWPORT9 place = placeOf(index);
  EXPECT_EQ(place.X, 10u);
  EXPECT_EQ(place.Width, 100u);
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(ViewportNodes, WrongListsKindsAndIndexesAreFatal) {
  struct Case {
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {[&] { list_.PreloadMesh("a", "both", "video"); },
       "procedure TViewPortList.PreloadMesh fault: wrong param _Object: both"},
      {[&] { list_.PreloadMesh("a", "self", "movie"); },
       "procedure TViewPortList.PreloadMesh fault: wrong param _Class: movie"},
      {[&] { list_.GetViewPort(-1); }, "TViewPortList.GetViewPort fault - wrong viewport index: -1"},
      {[&] { list_.GetViewPort(list_.Count()); }, "TViewPortList.GetViewPort fault - wrong viewport index: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_THROW(c.call(), ReportedFatal);
    EXPECT_EQ(capture_.LastMessage(), c.message);
  }
}

TEST_F(ViewportNodes, NodesOfOneNameShareItsUnitAndDrawItOnlyWhileOpaque) {
  const int32_t index = preloaded("face");
  auto* first = node("first", 10, 20);
  auto* second = node("second", 300, 400);
  EXPECT_TRUE(first->SetProperty("VIEWPORT", "face"));
  second->SetProperty("VIEWPORT", "face");
  EXPECT_EQ(first->GetViewport(), index);
  EXPECT_EQ(second->GetViewport(), index);
  EXPECT_EQ(list_.Count(), 1);
  EXPECT_TRUE(list_.GetViewPort(index)->_Is(BRU_VISIBLE));

  gD3DDevice->BeginScene();
  second->Paint();  // the last one drawn places the unit
  EXPECT_EQ(placeOf(index).X, 300u);
  second->SetOpacity(0.99f);
  first->Paint();
  second->Paint();  // fading: no scene
  gD3DDevice->EndScene();
  EXPECT_EQ(placeOf(index).X, 10u);

  first->SetProperty("VIEWPORT", "");
  EXPECT_EQ(first->GetViewport(), -1);
  EXPECT_FALSE(list_.GetViewPort(index)->_Is(BRU_VISIBLE));
  std::string none = "x";
  EXPECT_TRUE(first->GetProperty("--", none));
  EXPECT_EQ(none, "");
  EXPECT_TRUE(capture_.Messages().empty());
}

TEST_F(ViewportNodes, AVideoNodeHidesItsClipAtTheEndAndRunsItsCallbackUnlessLooping) {
  preloaded("clip");
  auto* video = node<TVideoNode>("player", 0, 0);
  EXPECT_NE(video->GetEndEvent()->stringValue().find("VIDEOPLAYER Critical Error!"), std::string::npos);
  video->SetProperty("VIDEOCLIP", "clip");
  const int32_t index = video->GetViewport();
  ASSERT_GE(index, 0);
  video->SetProperty("VIDEOCLIP", "clip");  // the same clip: nothing restarts
  EXPECT_EQ(video->GetViewport(), index);

  video->SetProperty("CALLBACK", "LOOP");
  EXPECT_TRUE(video->GetLoop());
  EXPECT_EQ(video->GetEndEvent()->stringValue(), "");
  video->OnClipEnd();
  EXPECT_EQ(video->GetViewport(), index);

  tools_.clampOn = false;
  video->SetProperty("CALLBACK", "ended = 1");
  EXPECT_FALSE(video->GetLoop());
  video->OnClipEnd();
  EXPECT_EQ(video->GetViewport(), -1);
  EXPECT_EQ(video->GetContent(), "");
  EXPECT_TRUE(video->finished);
  EXPECT_TRUE(tools_.clampOn);
  EXPECT_FALSE(list_.GetViewPort(index)->_Is(BRU_VISIBLE));
}

TEST_F(ViewportNodes, TheDesktopPlaysAClipInItsVideoPlayerOrRunsTheTextAtOnceWithVideoOff) {
  machine_.RunCommand("iSubtitles = {Stop = function() stops = (stops or 0) + 1 end}");
  preloaded("demo.avi");
  auto* player = node<TVideoNode>("VideoPlayer", 0, 0);
  const int32_t savedVelotex = gIeVars->GetInt("velotex");

  gIeVars->Put("velotex", 0);
  desk_->Velotex("demo.avi", "after = 1");
  EXPECT_EQ(lua("after"), "1");
  EXPECT_EQ(player->GetContent(), "");

  gIeVars->Put("velotex", 1);
  desk_->Velotex("demo.avi", "after = 2");
  EXPECT_EQ(player->GetContent(), "demo.avi");
  EXPECT_EQ(player->GetEndEvent()->stringValue(), "iSubtitles.Stop() after = 2");
  EXPECT_FALSE(tools_.clampOn);  // video time is not cut
  desk_->StopVideo();
  EXPECT_EQ(player->GetContent(), "");
  EXPECT_TRUE(tools_.clampOn);

  desk_->Velotex("demo.avi", "LOOP");
  EXPECT_TRUE(player->GetLoop());
  gIeVars->Put("velotex", savedVelotex);
  EXPECT_TRUE(capture_.Messages().empty());
}

}  // namespace
