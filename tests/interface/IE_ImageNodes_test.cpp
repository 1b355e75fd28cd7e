// Polygon and image nodes on the null device: the vertices their render
// objects hold after the geometry update (placed, scaled, turned, faded),
// their primitive counts and techniques, the draws a paint records, the clip,
// flashing colours, property faults and what a pattern copy takes.
#include "interface/IE_ImageNodes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_VertexFormats.h"
#include "tests/interface/IE_DrawNodeFixture.h"
#include "tests/support/Devices.h"

namespace {

using vesk_test::ReportedFatal;

// The tests set properties on nodes, let UpdateTree build the geometry and then read it back from
// up to three render objects per node: fill, frame and image. Setting a property does not by
// itself give new vertices to compare, so an update comes before each reading. What reaches the
// device is checked separately, by painting a subtree and filtering the null device's call log.
// The expected numbers follow from node rectangles, the global scale factors, opacity and flash
// state.
constexpr float kPi = std::numbers::pi_v<float>;

// Holds the part of a TTLVertex that differs between tests. Depth and rhw are the same for all
// vertices and are checked during reading instead.
struct Vertex {
  float x, y;
  D3DCOLOR colour;
  float u, v;
};

class ImageNodes : public vesk_test::DrawNodeTest {
 protected:
  // The device member is constructed before this body runs, so it can be installed first and
  // StartDrawing finds it in place.
  ImageNodes() {
    device_.Install();
    StartDrawing();
  }
  // Drawing stops in the destructor's body because device_ is destroyed only after it, so the
  // device still exists while the drawing set-up is taken down.
  ~ImageNodes() override { StopDrawing(); }

  // Copies the first count vertices out of a read-only lock, so the result stays valid after the
  // unlock and after later rebuilds. A null object gives an empty list; a caller that indexes the
  // result needs a node whose object has been built.
  static std::vector<Vertex> vertices(TRenderObject* object, uint32_t count) {
    std::vector<Vertex> read;
    if (!object) return read;
    void* data = nullptr;
    EXPECT_EQ(object->LockVertices(data, 0, count, D3DLOCK_READONLY), S_OK);
    for (uint32_t i = 0; i < count; ++i) {
      const TTLVertex& v = static_cast<const TTLVertex*>(data)[i];
      EXPECT_FLOAT_EQ(v.z, TPolygonNode::kVertexDepth);
      EXPECT_FLOAT_EQ(v.rhw, 1.0f);
      read.push_back({v.x, v.y, v.diffuse, v.u, v.v});
    }
    object->UnlockVertices();
    return read;
  }
  // Primitive count and technique both belong to the material in slot 0, the only slot these tests
  // look at.
  static uint32_t primitives(TRenderObject* object) { return object->GetMaterial(0)->GetPrimitiveCount(); }
  static int32_t technique(TRenderObject* object) { return object->GetMaterial(0)->GetTexturingTechnique(); }

  // The draws a paint of the subtree records, as "type,count".
  std::vector<std::string> paint(TSensNode* root) {
    // The log still holds calls from earlier work, so it is emptied first and only this paint's
    // draws are counted.
    device_.ClearCalls();
    EXPECT_EQ(gD3DDevice->BeginScene(), S_OK);
    root->PaintTree();
    EXPECT_EQ(gD3DDevice->EndScene(), S_OK);
    std::vector<std::string> draws;
    for (const std::string& call : device_.Calls())
      if (call.rfind("DrawPrimitive(", 0) == 0) {
        // Keeps the first and last arguments and drops the start vertex between them:
        // "DrawPrimitive(6,0,3)" becomes "6,3". The final length is reduced by 2 to leave out the
        // closing bracket. In Direct3D's numbering 3 is a line strip, 5 a triangle strip and 6 a
        // triangle fan.
        const size_t open = call.find('(');
        const size_t first = call.find(',');
        const size_t last = call.rfind(',');
        draws.push_back(call.substr(open + 1, first - open - 1) + "," + call.substr(last + 1, call.size() - last - 2));
      }
    return draws;
  }

  vesk_test::NullDevice device_{64, 64, D3DFMT_UNKNOWN};
};

// A macro rather than a function, so that a failure is reported at the line of the test that uses
// it. The vertex argument is written out three times: an expression such as vertices(...)[1] locks
// and reads the buffer three times, and an argument with side effects would repeat them. Positions
// may differ by a thousandth, colours must match exactly.
#define EXPECT_VERTEX(vertex, ex, ey, ecolour)                  \
  do {                                                          \
    EXPECT_NEAR((vertex).x, (ex), 1e-3) << "x";                 \
    EXPECT_NEAR((vertex).y, (ey), 1e-3) << "y";                 \
    EXPECT_EQ((vertex).colour, static_cast<D3DCOLOR>(ecolour)); \
  } while (false)

// A point count of -1 stands for the node's own rectangle, which the first build turns into five
// points: bottom left, bottom right, top right, top left and bottom left again. A fan of five
// points has 5 - 2 = 3 triangles, the last of them without area because its ends coincide. The
// six-digit colour comes out with full alpha.
TEST_F(ImageNodes, ANewNodeWithAColourDrawsItsRectangleAsAFan) {
  auto* plate = node("plate", {{"LEFT", "10"}, {"TOP", "20"}, {"WIDTH", "100"}, {"HEIGHT", "50"}, {"COLOR", "FF0000"}});
  EXPECT_EQ(plate->GetPointCount(), -1);
  plate->UpdateTree(false);
  EXPECT_EQ(plate->GetPointCount(), 5);
  ASSERT_NE(plate->GetFillObject(), nullptr);
  EXPECT_EQ(plate->GetFrameObject(), nullptr);  // FRAMECOLOR has no alpha
  const std::vector<Vertex> fill = vertices(plate->GetFillObject(), 5);
  const float corners[5][2] = {{10, 70}, {110, 70}, {110, 20}, {10, 20}, {10, 70}};
  for (int i = 0; i < 5; ++i) EXPECT_VERTEX(fill[i], corners[i][0], corners[i][1], 0xFFFF0000);
  EXPECT_EQ(primitives(plate->GetFillObject()), 3u);
  EXPECT_EQ(technique(plate->GetFillObject()), 90);
  EXPECT_EQ(plate->GetImageObject(), nullptr);  // no texture, nothing to draw it with
  EXPECT_EQ(paint(plate), std::vector<std::string>{"6,3"});

  // The next build follows the rectangle; an outline joins when it has alpha.
  plate->SetProperty("WIDTH", "40");
  plate->SetProperty("FRAMECOLOR", "80FFFFFF");
  plate->UpdateTree(false);
  // Vertex 1 is the bottom right corner: 10 + 40 = 50 across, 20 + 50 = 70 down.
  EXPECT_VERTEX(vertices(plate->GetFillObject(), 2)[1], 50, 70, 0xFFFF0000);
  const std::vector<Vertex> frame = vertices(plate->GetFrameObject(), 6);
  EXPECT_VERTEX(frame[4], 10, 70, 0x80FFFFFF);
  EXPECT_VERTEX(frame[5], 10, 20, 0x80FFFFFF);  // point 5, the node's corner
  // The outline has as many lines as the node has points, and a strip of five lines needs six
  // vertices. That is why a sixth one is read above; its line runs along the left side a second
  // time.
  EXPECT_EQ(primitives(plate->GetFrameObject()), 5u);
  EXPECT_EQ(paint(plate), (std::vector<std::string>{"6,3", "3,5"}));
  plate->SetVisible(false);
  EXPECT_EQ(paint(screen_), std::vector<std::string>{});
}

// Opacity is multiplied into the vertices at the build, while ALPHA replaces the alpha stored in
// the colour itself. The products are cut, not rounded: 0.25 x 255 = 63.75 becomes 63, or 0x3F.
// The child in the holder sets no opacity of its own and takes the holder's.
TEST_F(ImageNodes, AlphaIsMultipliedByTheEffectiveOpacity) {
  auto* half = node(
      "half", {{"WIDTH", "10"}, {"HEIGHT", "10"}, {"COLOR", "80FF0000"}, {"OPACITYTYPE", "SELF"}, {"OPACITY", "50"}});
  auto* alpha = node("alpha", {{"WIDTH", "10"}, {"HEIGHT", "10"}, {"COLOR", "FF00FF00"}, {"ALPHA", "50"}});
  auto* holder = node<TOpacityNode>("holder", {{"OPACITYTYPE", "SELF"}, {"OPACITY", "25"}});
  auto* inside = node("inside", {{"WIDTH", "10"}, {"HEIGHT", "10"}, {"COLOR", "FFFFFFFF"}}, holder);
  auto* over = node(
      "over", {{"WIDTH", "10"}, {"HEIGHT", "10"}, {"COLOR", "FF0000FF"}, {"OPACITYTYPE", "SELF"}, {"OPACITY", "150"}});
  auto* picture = node("picture", {{"WIDTH", "64"},
                                   {"HEIGHT", "32"},
                                   {"IMAGE", "interface/button"},
                                   {"IMAGEWIDTH", "64"},
                                   {"IMAGEHEIGHT", "32"},
                                   {"IMAGECOLOR", "80FFFFFF"},
                                   {"OPACITYTYPE", "SELF"},
                                   {"OPACITY", "50"}});
  screen_->UpdateTree(false);
  struct Case {
    TPolygonNode* node;
    D3DCOLOR expected;
  };
  const Case cases[] = {
      {half, 0x40FF0000},    // trunc(0.5 x 128) = 64
      {alpha, 0x8000FF00},   // trunc(0.5 x 255 + 0.5) = 128
      {inside, 0x3FFFFFFF},  // the parent's 0.25
      {over, 0xFF0000FF},    // above 100 percent the alpha stays a byte
  };
  for (const Case& c : cases)
    EXPECT_EQ(vertices(c.node->GetFillObject(), 1)[0].colour, c.expected) << c.node->GetName();
  EXPECT_EQ(alpha->GetColor(), 0x8000FF00u);
  EXPECT_EQ(TPolygonNode::AlphaPercent(0x8000FF00), 50);
  EXPECT_EQ(vertices(picture->GetImageObject(), 1)[0].colour, 0x40FFFFFFu);
  // The stored image colour keeps its 0x80, which reads as 50 percent, although the vertex above
  // has only 0x40 after the opacity was applied.
  EXPECT_EQ(picture->GetImageAlpha(), 50);
}

// Points are offsets from the node's corner, so 10, 0 lands on 110, 200. Three points give 3 - 2 =
// 1 triangle but three lines, and the third line needs a fourth point to end on: X3 and Y3 repeat
// the first point and close the outline although POINTCOUNT is 3. The lower-case x2 shows that a
// key's case does not matter.
TEST_F(ImageNodes, PointsMakeAFilledTriangleAndAClosedOutline) {
  auto* poly = node<TPolygonNode>("poly", {{"LEFT", "100"},
                                           {"TOP", "200"},
                                           {"WIDTH", "10"},
                                           {"HEIGHT", "10"},
                                           {"COLOR", "FF112233"},
                                           {"FRAMECOLOR", "FF445566"},
                                           {"POINTCOUNT", "3"},
                                           {"X0", "0"},
                                           {"Y0", "0"},
                                           {"X1", "10"},
                                           {"Y1", "0"},
                                           {"x2", "0"},
                                           {"Y2", "10"},
                                           {"X3", "0"},
                                           {"Y3", "0"}});
  poly->UpdateTree(false);
  EXPECT_EQ(primitives(poly->GetFillObject()), 1u);
  EXPECT_EQ(primitives(poly->GetFrameObject()), 3u);
  const std::vector<Vertex> outline = vertices(poly->GetFrameObject(), 4);
  const float points[4][2] = {{100, 200}, {110, 200}, {100, 210}, {100, 200}};
  for (int i = 0; i < 4; ++i) EXPECT_VERTEX(outline[i], points[i][0], points[i][1], 0xFF445566);
  EXPECT_VERTEX(vertices(poly->GetFillObject(), 3)[2], 100, 210, 0xFF112233);
  EXPECT_EQ(poly->GetPoint(2).fillColor, 0xFF112233u);  // an X takes the colours in use
  EXPECT_EQ(paint(poly), (std::vector<std::string>{"6,1", "3,3"}));

  // Fewer than three points fill nothing.
  poly->SetProperty("POINTCOUNT", "1");
  poly->UpdateTree(false);
  EXPECT_EQ(primitives(poly->GetFillObject()), 0u);
  // One point still gives one line, from point 0 to point 1, while the fill's count stops at zero
  // instead of going negative. A fill without primitives is left out of the paint.
  EXPECT_EQ(primitives(poly->GetFrameObject()), 1u);
  EXPECT_EQ(paint(poly), std::vector<std::string>{"3,1"});
  poly->SetProperty("POINTCOUNT", "0");
  poly->UpdateTree(false);
  EXPECT_EQ(paint(poly), std::vector<std::string>{});
}

// The node is an image node, yet the message names the class that refused the value, so faults in
// points and alpha are reported as TPolygonNode's. Even the image's alpha goes through the
// polygon's range check, which refuses -1 and 101.
TEST_F(ImageNodes, PropertyFaults) {
  auto* plate = node("plate", {{"COLOR", "FF00FF00"}});
  const std::string polygon = "TPolygonNode.SetProperty fault: control - plate, property - ";
  const std::string image = "TImageNode.SetProperty fault: control - plate, property - ";
  struct Case {
    const char* key;
    const char* value;
    std::string message;
  };
  // The two clip cases fail because the node has no image size yet: 8 lies beyond a width and
  // height of 0. A script therefore has to set IMAGEWIDTH and IMAGEHEIGHT before the left and top
  // clip.
  const Case cases[] = {
      {"X20", "5", polygon + "X20, value - 5"},
      {"XYZ", "5", polygon + "XYZ, value - 5"},
      {"Y3", "high", polygon + "Y3, value - high"},
      {"POINTCOUNT", "20", polygon + "POINTCOUNT, value - 20"},
      {"POINTCOUNT", "-2", polygon + "POINTCOUNT, value - -2"},
      {"ALPHA", "101", "TPolygonNode.SetAlpha fault: alpha=101"},
      {"IMAGEALPHA", "-1", "TPolygonNode.SetAlpha fault: alpha=-1"},
      {"TEXTECH", "alpha", image + "TEXTECH, value - alpha"},
      {"IMAGECLIPLEFT", "8", image + "IMAGECLIPLEFT, value - 8"},  // IMAGEWIDTH 0
      {"IMAGECLIPTOP", "8", image + "IMAGECLIPTOP, value - 8"},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(plate->SetProperty(c.key, c.value), ReportedFatal) << c.key;
    EXPECT_EQ(capture_.LastMessage(), c.message);
  }
  // A refused value must leave the node as it was, so the colour, the point count and the
  // technique are compared with their state before the faults.
  EXPECT_EQ(plate->GetColor(), 0xFF00FF00u);
  EXPECT_EQ(plate->GetPointCount(), -1);
  EXPECT_TRUE(plate->GetAlphaTechnique());

  // Text that is no colour raises no fault, unlike the cases above; the node turns opaque white.
  plate->SetProperty("COLOR", "no colour");
  EXPECT_EQ(plate->GetColor(), 0xFFFFFFFFu);
  std::string value = "kept";
  EXPECT_TRUE(plate->GetProperty("--", value));
  EXPECT_EQ(value, "");
  EXPECT_THROW(plate->GetProperty("COLOR", value), ReportedFatal);  // set only
}

TEST_F(ImageNodes, ScaledAndTurnedAboutTheCentre) {
  // The rectangle 10, 20 - 110, 70 (centre 60, 45); the image covers it.
  const auto make = [&](const std::string& name) {
    return node(name, {{"LEFT", "10"},
                       {"TOP", "20"},
                       {"WIDTH", "100"},
                       {"HEIGHT", "50"},
                       {"COLOR", "FFFFFFFF"},
                       {"IMAGE", "interface/button"},
                       {"IMAGEWIDTH", "100"},
                       {"IMAGEHEIGHT", "50"},
                       {"IMAGECOLOR", "FFFFFF"}});
  };
  struct Case {
    float angle, scaleX, scaleY;
    float fill3[2];   // point 3, the rectangle's top-left corner
    float image0[2];  // the image's top-left corner
  };
  // An angle of pi leaves a node unturned. In the last row the fill's corner is the turned 85, -5
  // times 2 and 1.5, giving 170, -7.5. The image's corner is scaled to 20, 30 and its centre to
  // 120, 67.5; the difference -100, -37.5 turns into 37.5, -100, which gives 157.5, -32.5.
  const Case cases[] = {
      {kPi, 1, 1, {10, 20}, {10, 20}},
      {kPi, 2, 1.5f, {20, 30}, {20, 30}},
      // A quarter turn: (p - c) = (-50, -25) becomes (25, -50).
      {kPi + kPi / 2, 1, 1, {85, -5}, {85, -5}},
      // The fill turns in virtual units and is then scaled; the image is
      // scaled first, so it keeps its shape on the screen.
      {kPi + kPi / 2, 2, 1.5f, {170, -7.5f}, {157.5f, -32.5f}},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The factors have to be in place before UpdateTree, which works them into the vertices. Each
    // case also gets a new node, so no geometry built under earlier factors is read.
    gScaleX = c.scaleX;
    gScaleY = c.scaleY;
    TImageNode* plate = make("plate" + std::to_string(index++));
    plate->SetAngle(c.angle);
    plate->UpdateTree(false);
    const Vertex corner = vertices(plate->GetFillObject(), 4)[3];
    EXPECT_NEAR(corner.x, c.fill3[0], 1e-3) << c.angle << " " << c.scaleX;
    EXPECT_NEAR(corner.y, c.fill3[1], 1e-3) << c.angle << " " << c.scaleX;
    const Vertex image = vertices(plate->GetImageObject(), 1)[0];
    EXPECT_NEAR(image.x, c.image0[0], 1e-3) << c.angle << " " << c.scaleX;
    EXPECT_NEAR(image.y, c.image0[1], 1e-3) << c.angle << " " << c.scaleX;
  }
}

// The clip is given in image units and cuts both the area and the texture: a right edge of 32 in a
// width of 64 ends at x = 132 and u = 0.5.
TEST_F(ImageNodes, TheImageClipPicksThePartOfTheTextureAndTheTechniqueItsBlending) {
  auto* button = node("button", {{"LEFT", "100"},
                                 {"TOP", "100"},
                                 {"WIDTH", "64"},
                                 {"HEIGHT", "32"},
                                 {"IMAGE", "interface/button"},
                                 {"IMAGEWIDTH", "64"},
                                 {"IMAGEHEIGHT", "32"},
                                 {"IMAGECOLOR", "FFFFFF"},
                                 {"IMAGECLIPRIGHT", "32"}});
  button->UpdateTree(false);
  TRenderObject* image = button->GetImageObject();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(primitives(image), 2u);
  EXPECT_EQ(technique(image), TImageNode::kAlphaTechnique);
  // A double-sided material is not culled, so the image shows whichever way its corners turn. The
  // strongly negative mip bias below makes the sampler prefer the most detailed level.
  EXPECT_TRUE(image->GetMaterial(0)->GetMaterial()->IsDoubleSided());
  EXPECT_FLOAT_EQ(image->GetMaterial(0)->GetTextureProp(0)->GetMipBias(), -20.0f);
  IZkTexture* onStage = nullptr;
  image->GetMaterial(0)->GetTexture(0, onStage);
  EXPECT_EQ(onStage, button->GetTexture());
  struct Corner {
    float x, y, u, v;
  };
  // Corners come in strip order: top left, bottom left, top right, bottom right. The image pointer
  // is captured once and used again after later updates, because a rebuild refills the same render
  // object.
  const auto expectCorners = [&](const Corner(&corners)[4]) {
    const std::vector<Vertex> quad = vertices(image, 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_VERTEX(quad[i], corners[i].x, corners[i].y, 0xFFFFFFFF);
      EXPECT_FLOAT_EQ(quad[i].u, corners[i].u) << i;
      EXPECT_FLOAT_EQ(quad[i].v, corners[i].v) << i;
    }
  };
  // The left half of the texture into the left half of the image area.
  expectCorners({{100, 100, 0, 0}, {100, 132, 0, 1}, {132, 100, 0.5f, 0}, {132, 132, 0.5f, 1}});
  EXPECT_EQ(paint(button), std::vector<std::string>{"5,2"});

  button->SetProperty("IMAGECLIPLEFT", "16");
  button->SetProperty("IMAGECLIPTOP", "8");
  button->SetProperty("IMAGECLIPBOTTOM", "99");  // beyond the image: its whole height
  button->SetProperty("TEXTECH", "BLEND");
  button->UpdateTree(false);
  // Left 16 of 64 and top 8 of 32 both give 0.25 and move the corner to 116, 108. The right edge
  // keeps its earlier 32, and the bottom is held at the image's height of 32.
  expectCorners({{116, 108, 0.25f, 0.25f}, {116, 132, 0.25f, 1}, {132, 108, 0.5f, 0.25f}, {132, 132, 0.5f, 1}});
  EXPECT_EQ(technique(image), TImageNode::kBlendTechnique);
  // Changing the technique must not lose the sampler setting or the texture, so both are checked
  // again.
  EXPECT_FLOAT_EQ(image->GetMaterial(0)->GetTextureProp(0)->GetMipBias(), -20.0f);
  image->GetMaterial(0)->GetTexture(0, onStage);
  EXPECT_EQ(onStage, button->GetTexture());
  // The ends of the int range hold the image's edges there.
  button->SetProperty("IMAGELEFT", "2147483647");
  // The node's left of 100 plus these values would overflow a 32-bit integer and wrap to the far
  // left. The sums stop at the upper end instead, so left and right edges coincide.
  button->SetProperty("IMAGEWIDTH", "2147483647");
  button->UpdateTree(false);
  for (const Vertex& corner : vertices(image, 4)) EXPECT_FLOAT_EQ(corner.x, 2147483647.0f);

  button->SetProperty("IMAGE", "");
  button->UpdateTree(false);
  // The render object stays but has no primitives, and the paint skips it. The node was given no
  // COLOR, so there is no fill to draw either.
  EXPECT_EQ(primitives(image), 0u);
  EXPECT_EQ(paint(button), std::vector<std::string>{});
}

TEST_F(ImageNodes, FlashingSwitchesColoursAndStopsOnTheBaseOnes) {
  auto* lamp = node("lamp", {{"WIDTH", "8"},
                             {"HEIGHT", "8"},
                             {"COLOR", "FFFF0000"},
                             {"TOGGLEONCOLOR", "FF00FF00"},
                             {"TOGGLEOFFCOLOR", "FF0000FF"},
                             {"FRAMECOLOR", "FF101010"},
                             {"TOGGLEONFRAMECOLOR", "FF202020"},
                             {"TOGGLEOFFFRAMECOLOR", "FF303030"},
                             {"IMAGE", "interface/button"},
                             {"IMAGEWIDTH", "8"},
                             {"IMAGEHEIGHT", "8"},
                             {"IMAGECOLOR", "FFFFFFFF"},
                             {"TOGGLEONIMAGECOLOR", "FFAAAAAA"},
                             {"TOGGLEOFFIMAGECOLOR", "FF555555"},
                             {"FLASHFREQUENCY", "100"},
                             {"FLASHVISIBLE", "0"}});
  // Rebuilds before reading, since a flash only shows in the vertices after an update. The order
  // is fill, frame, image, as in the two lists below.
  const auto colours = [&] {
    lamp->UpdateTree(false);
    return std::vector<D3DCOLOR>{vertices(lamp->GetFillObject(), 1)[0].colour,
                                 vertices(lamp->GetFrameObject(), 1)[0].colour,
                                 vertices(lamp->GetImageObject(), 1)[0].colour};
  };
  const std::vector<D3DCOLOR> on{0xFF00FF00, 0xFF202020, 0xFFAAAAAA};
  const std::vector<D3DCOLOR> off{0xFF0000FF, 0xFF303030, 0xFF555555};
  lamp->SetProperty("FLASH", "1");
  // The on colours appear with the first build, before any tick. The first interval of 100 leaves
  // them on, the second changes to off and the third back to on.
  EXPECT_EQ(colours(), on);
  lamp->Tick(100);
  EXPECT_EQ(colours(), on);
  lamp->Tick(100);
  EXPECT_EQ(colours(), off);
  lamp->Tick(100);
  EXPECT_EQ(colours(), on);
  // With FLASHVISIBLE at 0 only the colours alternate; the node itself is never hidden by the
  // flash in these steps.
  EXPECT_TRUE(lamp->GetVisible());
  lamp->SetProperty("FLASH", "0");
  EXPECT_EQ(colours(), (std::vector<D3DCOLOR>{0xFFFF0000, 0xFF101010, 0xFFFFFFFF}));
}

// The copy is made from the pattern's current state, which includes its being hidden. ROTATION is
// given in hundredths, so 100 reads back as 1.0.
TEST_F(ImageNodes, APatternCopyTakesTheImageAndColoursButNotTheTechniqueOrClip) {
  auto* pattern = node("pattern", {{"LEFT", "5"},
                                   {"TOP", "6"},
                                   {"WIDTH", "64"},
                                   {"HEIGHT", "32"},
                                   {"COLOR", "FF123456"},
                                   {"FRAMECOLOR", "FF654321"},
                                   {"IMAGE", "interface/button"},
                                   {"IMAGELEFT", "2"},
                                   {"IMAGETOP", "3"},
                                   {"IMAGEWIDTH", "60"},
                                   {"IMAGEHEIGHT", "28"},
                                   {"IMAGECOLOR", "80FFFFFF"},
                                   {"TOGGLEONIMAGECOLOR", "FF010203"},
                                   {"IMAGECLIPRIGHT", "30"},
                                   {"TEXTECH", "BLEND"},
                                   {"ANGLE", "1.5"},
                                   {"ROTATION", "100"},
                                   {"ALPHATIME", "400"},
                                   {"FLASHFREQUENCY", "250"}});
  pattern->SetVisible(false);
  auto* copy = dynamic_cast<TImageNode*>(screen_->CreateChild("TImageNode", "pattern", false));
  ASSERT_NE(copy, nullptr);
  copy->SetName("copy");
  EXPECT_EQ(copy->GetPattern(), pattern);
  EXPECT_EQ(copy->GetImage(), "interface/button");
  EXPECT_EQ(copy->GetTexture(), pattern->GetTexture());
  EXPECT_EQ(copy->GetImageColor(), 0x80FFFFFFu);
  EXPECT_EQ(copy->GetColor(), 0xFF123456u);
  EXPECT_EQ(copy->GetFrameColor(), 0xFF654321u);
  EXPECT_FLOAT_EQ(copy->GetAngle(), 1.5f);
  EXPECT_FLOAT_EQ(copy->GetRotation(), 1.0f);
  EXPECT_EQ(copy->GetLeft(), 5);
  EXPECT_FALSE(copy->GetVisible());
  std::string value;
  copy->GetProperty("ALPHATIME", value);
  EXPECT_EQ(value, "400");
  copy->GetProperty("FLASHFREQUENCY", value);
  EXPECT_EQ(value, "250");
  EXPECT_TRUE(copy->GetAlphaTechnique());  // TEXTECH keeps its default

  // The copied angle of 1.5 would turn the corners, so it is set to the unturned pi. The copy also
  // has to be shown, because a hidden node gets no geometry.
  copy->SetAngle(kPi);
  copy->SetVisible(true);
  copy->UpdateTree(false);
  EXPECT_EQ(technique(copy->GetImageObject()), TImageNode::kAlphaTechnique);
  const std::vector<Vertex> quad = vertices(copy->GetImageObject(), 4);
  // The corners add node and image offsets: 5 + 2 = 7 and 6 + 3 = 9, then 7 + 60 = 67 and 9 + 28 =
  // 37. With the pattern's clip of 30 the right edge would be 37 and u 0.5.
  EXPECT_VERTEX(quad[0], 7, 9, 0x80FFFFFF);
  EXPECT_VERTEX(quad[3], 67, 37, 0x80FFFFFF);  // the whole width: the clip is not copied
  EXPECT_FLOAT_EQ(quad[3].u, 1.0f);
  EXPECT_FLOAT_EQ(quad[3].v, 1.0f);

  // The toggle colours came along: a flash shows them.
  copy->SetFlash(true);
  copy->UpdateTree(false);
  EXPECT_EQ(vertices(copy->GetImageObject(), 1)[0].colour, 0xFF010203u);
}

// A hidden parent keeps its whole subtree from being built: the child is visible itself, yet
// neither node has a fill object after the update.
TEST_F(ImageNodes, TheGeometryIsRebuiltOnlyWhenMarkedAndOnlyForVisibleNodes) {
  auto* panel =
      node("panel",
           {{"WIDTH", "20"}, {"HEIGHT", "20"}, {"COLOR", "FF00FF00"}, {"OPACITYTYPE", "SELF"}, {"ALPHATIME", "100"}});
  auto* child = node("child", {{"LEFT", "5"}, {"WIDTH", "10"}, {"HEIGHT", "10"}, {"COLOR", "FFFF0000"}}, panel);
  panel->SetVisible(false);
  screen_->UpdateTree(false);
  EXPECT_EQ(panel->GetFillObject(), nullptr);
  EXPECT_EQ(child->GetFillObject(), nullptr);

  // FadeIn makes the panel count as visible again, and 50 of its 100 ALPHATIME brings the opacity
  // to 0.5. The child's alpha follows as 0.5 x 255 = 127.5, cut to 0x7F.
  panel->FadeIn();
  panel->Tick(50);
  screen_->UpdateTree(false);
  EXPECT_EQ(vertices(child->GetFillObject(), 1)[0].colour, 0x7FFF0000u);  // the fading parent's 0.5
  // Moving the parent moves the child at the next build.
  panel->SetProperty("LEFT", "100");
  screen_->UpdateTree(false);
  // Only the parent's property changed, yet the child's vertices are new: 100 + 5 = 105. A change
  // of place therefore has to mark the children for rebuilding too.
  EXPECT_FLOAT_EQ(vertices(child->GetFillObject(), 1)[0].x, 105.0f);
  EXPECT_EQ(paint(panel), (std::vector<std::string>{"6,3", "6,3"}));
}

}  // namespace
