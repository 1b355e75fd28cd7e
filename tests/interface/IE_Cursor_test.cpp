// The cursor's images under "CursorLayer": one shown at a time at the
// cursor's place, cursor 1 held at the centre, selection by index and by
// name; and the sequencer's elements shown and hidden together.
#include "interface/IE_Cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "interface/IE_ImageNodes.h"
#include "interface/IE_LabelNodes.h"
#include "tests/interface/IE_NodeFixture.h"

namespace {

class CursorImages : public vesk_test::NodeTest {
 protected:
  CursorImages() { machine_.RunCommand("iCursor = {SetPos = function(x, y) told = x .. ',' .. y end}"); }

  // Children are added in the order of the names, which is the order the cursor's indices follow.
  // Each is also kept in images_ for shown() to inspect.
  TMegaButton* layerWith(const std::vector<std::string>& names) {
    auto* layer = add<TMegaButton>(desk_, "CursorLayer");
    for (const std::string& name : names) images_.push_back(add<TImageNode>(layer, name));
    return layer;
  }
  // Which images show, as "name@left,top" for the visible and ticked one.
  std::string shown() {
    std::string text;
    for (TImageNode* image : images_) {
      // An image that is visible but not ticked, or the reverse, adds a "[mixed" mark, which makes
      // the exact comparisons in the tests fail.
      if (image->GetVisible() != image->GetTicked()) text += "[mixed " + image->GetName() + "]";
      if (image->GetVisible())
        text += image->GetName() + "@" + std::to_string(image->GetLeft()) + "," + std::to_string(image->GetTop()) + " ";
    }
    return text;
  }

  TICursor cursor_;
  std::vector<TImageNode*> images_;
};

TEST_F(CursorImages, OneImageShowsAtTheCursorAndTheCentredCursorStaysInTheMiddle) {
  layerWith({"arrow", "centre", "cross"});
  cursor_.Init();
  EXPECT_EQ(cursor_.GetCursorIndex(), 0);
  EXPECT_EQ(shown(), "arrow@511,383 ");
  // Move takes relative motion: 511 + 100 = 611 and 383 + 50 = 433.
  cursor_.Move(100.0f, 50.0f);
  EXPECT_EQ(shown(), "arrow@611,433 ");

  cursor_.SetCursorIndex(1);
  EXPECT_EQ(shown(), "centre@511,383 ");
  // From 611,433 this leads to -389,443, and x is clamped to 0. The result stays hidden while
  // cursor 1 is selected: the script and GetX both get the centre.
  cursor_.Move(-1000.0f, 10.0f);  // the motion still counts, clamped
  EXPECT_EQ(lua("told"), "511,383");
  EXPECT_EQ(cursor_.GetX(), 511);
  EXPECT_EQ(shown(), "centre@511,383 ");
  cursor_.SetCursorIndex(2);
  EXPECT_EQ(shown(), "cross@0,443 ") << "leaving the centred cursor shows where the motion went";

  // Selecting the selected index touches no node.
  images_[2]->SetVisible(false);
  cursor_.SetCursorIndex(2);
  EXPECT_FALSE(images_[2]->GetVisible());

  // The setters place the cursor absolutely, and the newly selected arrow appears there. The
  // cross, hidden by hand above, must end up unticked too, or shown() would mark it.
  cursor_.SetX(20);
  cursor_.SetY(30);
  cursor_.SetCursorIndex(0);
  EXPECT_EQ(shown(), "arrow@20,30 ");
}

TEST_F(CursorImages, ChangeSelectsByNameAndAWrongNameIsFatalOnce) {
  TMegaButton* layer = layerWith({"arrow", "cross", "cross"});
  cursor_.Init();
  cursor_.Change("cross");
  EXPECT_EQ(cursor_.GetCursorIndex(), 1) << "the first of that name";
  cursor_.Change("arrow");
  EXPECT_EQ(cursor_.GetCursorIndex(), 0);
  EXPECT_THROW(cursor_.Change("nothing"), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TICursor.Change fault: wrong cursor name - nothing");
  const size_t reports = capture_.Messages().size();
  // Comparing the number of messages shows that the repeat neither throws nor reports again, and
  // the selected index stays at 0.
  cursor_.Change("nothing");  // remembered: the same wrong name again does nothing
  EXPECT_EQ(capture_.Messages().size(), reports);
  EXPECT_EQ(cursor_.GetCursorIndex(), 0);

  // Hiding works on the layer as a whole, not on the single images.
  cursor_.Hide();
  EXPECT_FALSE(layer->GetVisible());
  cursor_.Show();
  EXPECT_TRUE(layer->GetVisible());
}

TEST_F(CursorImages, ALayerWithoutImagesOrOfAnotherClassHasNoCursorToLoad) {
  struct Case {
    bool megaButton;
    // The first case has the right class but no images, the second has images under a plain node;
    // either one must make Init fail.
    int images;
  } cases[] = {{true, 0}, {false, 2}};
  for (const Case& c : cases) {
    TSimpleNode* layer =
        c.megaButton ? static_cast<TSimpleNode*>(add<TMegaButton>(desk_, "CursorLayer")) : add(desk_, "CursorLayer");
    for (int i = 0; i < c.images; ++i) add<TImageNode>(layer, "image" + std::to_string(i));
    TICursor cursor;
    EXPECT_THROW(cursor.Init(), vesk_test::ReportedFatal) << c.megaButton;
    EXPECT_EQ(capture_.LastMessage(), "TICursor.Init fault: no cursor to load");
    EXPECT_EQ(cursor.GetCursorIndex(), -1);
    // The old layer must be gone before the next case adds another of the same name.
    layer->Release();
    gDestroyManager->Process();
  }
}

// Scripts may delete the layer and build it again: the cursor never touches
// the freed nodes, and binding the new layer shows its first image.
TEST_F(CursorImages, ALayerDeletedAndBuiltAgainIsBoundAfresh) {
  TMegaButton* layer = layerWith({"arrow"});
  cursor_.Init();
  layer->Release();
  gDestroyManager->Process();
  // These pointers now refer to deleted nodes, and shown() would read through them.
  images_.clear();
  // Motion counts even without a layer: 511 + 10 and 383 + 10 give the 521,393 at which the new
  // image appears, so Init does not return the cursor to the centre.
  cursor_.Move(10.0f, 10.0f);
  cursor_.SetCursorIndex(1);
  cursor_.Hide();
  cursor_.SetCursorIndex(0);

  layerWith({"arrow2"});
  cursor_.Init();
  EXPECT_EQ(cursor_.GetCursorIndex(), 0);
  EXPECT_EQ(shown(), "arrow2@521,393 ");
}

TEST_F(CursorImages, TheSequencerShowsItsLayerAndNeedsAllSevenElements) {
  auto* layer = add<TMegaButton>(desk_, "SequencerLayer");
  // Elements are found by name and numbered from 1, as GetElement expects.
  for (int n = 1; n <= 7; ++n) add<TMegaButton>(layer, "Sequencer_" + std::to_string(n));
  TCursorSequencer sequencer;
  sequencer.Init();
  for (int n = 1; n <= 7; ++n) EXPECT_NE(sequencer.GetElement(n), nullptr) << n;
  sequencer.Hide();
  EXPECT_FALSE(layer->GetVisible());
  EXPECT_FALSE(layer->GetTicked());
  sequencer.Show();
  EXPECT_TRUE(layer->GetVisible());
  EXPECT_TRUE(layer->GetTicked());

  // The second Init looks the names up again, so one renamed element out of seven is enough to
  // make it fail.
  sequencer.GetElement(4)->SetName("renamed");
  EXPECT_THROW(sequencer.Init(), vesk_test::ReportedFatal);
  EXPECT_EQ(capture_.LastMessage(), "TCursorSequencer.Init fault: sequencer element not found");
}

}  // namespace
