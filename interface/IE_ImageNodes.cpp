/*
 * Turns the properties of polygon and image nodes into screen vertices and draws them. Setters and
 * property handlers store values and set the marks fillChanged_, frameChanged_ and imageChanged_;
 * UpdateGeometry rebuilds what is marked, and Paint renders the objects built so far, so a change
 * shows only after UpdateGeometry has run. Render objects are made by the first build that has
 * something to show and then kept until the destructor. The flash methods swap the current colours
 * and leave the base colours alone, which is how FlashStop finds the steady ones again. The image
 * node adds its own step to the polygon's in each of these stages.
 */
#include "interface/IE_ImageNodes.h"

#include <algorithm>
#include <cmath>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Core.h"
#include "core/Logs.h"
#include "interface/IE_Tools.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"

namespace {

// The interface is drawn over the scene: no depth test, no lighting.
constexpr uint64_t kNodeStates = RS_ZENABLE_OFF | RS_ZWRITE_OFF | RS_LIGHTING_OFF;
// Elements of the fill and outline objects: a fan of up to 19 points and a
// strip through up to 20.
constexpr uint32_t kPointCapacity = TPolygonNode::kPointRecords;

uint32_t alphaOf(uint32_t argb) {
  return argb >> 24;
}

// Channels as fractions (byte / 255); the alpha fraction becomes percent / 100
// and every channel is converted back rounded and held within a byte.
uint32_t withAlphaFraction(uint32_t argb, float alpha) {
  // Adding 0.5 before the cut rounds to the nearest byte: 50 percent gives trunc(0.5 x 255 + 0.5)
  // = 128. The clamp comes before the cast because a negative float has no defined unsigned value,
  // and one above 255 would not fit the eight bits of its channel.
  const auto toByte = [](float fraction) {
    return static_cast<uint32_t>(std::clamp(std::trunc(fraction * 255.0f + 0.5f), 0.0f, 255.0f));
  };
  const auto fraction = [argb](int shift) { return static_cast<float>((argb >> shift) & 0xFF) / 255.0f; };
  return toByte(alpha) << 24 | toByte(fraction(16)) << 16 | toByte(fraction(8)) << 8 | toByte(fraction(0));
}

void freeObject(TRenderObject*& object) {
  if (object) object->Free();
  object = nullptr;
}

// What a property handler of a colour's alpha was asked for; checked and
// applied after the handler's guard, so that the range fault is reported
// with its own text.
struct TAlphaRequest {
  uint32_t* colour = nullptr;
  int32_t percent = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// TPolygonNode

TPolygonNode::~TPolygonNode() {
  freeObject(fill_);
  freeObject(frame_);
}

int32_t TPolygonNode::AlphaPercent(uint32_t argb) {
  // Cuts where withAlphaFraction rounds, so a percent need not read back as it was set: 50 is
  // stored as 128 and reads 50, but 2 is stored as 5 and reads trunc(1.96) = 1.
  return static_cast<int32_t>(std::trunc(static_cast<float>(alphaOf(argb)) / 255.0f * 100.0f));
}

bool TPolygonNode::setAlphaPercent(uint32_t& argb, int32_t percent) {
  // Tested before the colour is touched, so a refused percent leaves it as it was. Marking the
  // geometry is left to the caller.
  if (percent < 0 || percent > 100) {
    gTiTools->Fault("TPolygonNode.SetAlpha fault: alpha=" + IntToText(percent), 2);
    return false;
  }
  argb = withAlphaFraction(argb, static_cast<float>(percent) / 100.0f);
  return true;
}

void TPolygonNode::SetColor(uint32_t argb) {
  if (argb == color_) return;
  color_ = argb;
  fillChanged_ = true;
}

void TPolygonNode::SetFrameColor(uint32_t argb) {
  if (argb == frameColor_) return;
  frameColor_ = argb;
  frameChanged_ = true;
}

void TPolygonNode::RectChanged(bool propagate) {
  fillChanged_ = true;
  frameChanged_ = true;
  TTransformNode::RectChanged(propagate);
}

void TPolygonNode::FlashOn() {
  TTransformNode::FlashOn();
  SetColor(toggleOnColor_);
  SetFrameColor(toggleOnFrameColor_);
}

void TPolygonNode::FlashOff() {
  TTransformNode::FlashOff();
  SetColor(toggleOffColor_);
  SetFrameColor(toggleOffFrameColor_);
}

void TPolygonNode::FlashStop() {
  TTransformNode::FlashStop();
  // ALPHA and FRAMEALPHA do not reach the base colours, so after a flash the alpha is that of the
  // base colours again.
  SetColor(baseColor_);
  SetFrameColor(baseFrameColor_);
}

void TPolygonNode::MakeRectanglePoints() {
  const int32_t w = width_;
  const int32_t h = height_;
  const int32_t corners[5][2] = {{0, h}, {w, h}, {w, 0}, {0, 0}, {0, h}};
  for (int32_t i = 0; i < 5; ++i) points_[i] = {corners[i][0], corners[i][1], color_, frameColor_};
  // A count of 5 stands for the rectangle: BuildFill and BuildFrame recompute the points at that
  // count, so they follow a later change of width or height.
  pointCount_ = 5;
}

void TPolygonNode::placeVertex(const RECT& rect, float x, float y, bool scaleFirst, float& screenX,
                               float& screenY) const {
  // With scaleFirst the turn happens in real pixels, so a shape keeps its proportions when gScaleX
  // and gScaleY differ; without it the point is turned in virtual units and the result is
  // stretched afterwards.
  const float sx = scaleFirst ? gScaleX : 1.0f;
  const float sy = scaleFirst ? gScaleY : 1.0f;
  const float centreX = (static_cast<float>(rect.left) + static_cast<float>(width_) / 2.0f) * sx;
  const float centreY = (static_cast<float>(rect.top) + static_cast<float>(height_) / 2.0f) * sy;
  // The offset runs from the point to the centre, which is half a turn by itself, so an angle_ of
  // pi shows the node upright: centre 50 and x 10 give dx = 40, and 50 + 40 x cos(pi) = 10.
  const float dx = centreX - x * sx;
  const float dy = centreY - y * sy;
  const float c = std::cos(angle_);
  const float s = std::sin(angle_);
  screenX = centreX + dx * c - dy * s;
  screenY = centreY + dx * s + dy * c;
  if (!scaleFirst) {
    screenX *= gScaleX;
    screenY *= gScaleY;
  }
}

uint32_t TPolygonNode::fadedColor(uint32_t argb) const {
  // An opacity set above 100 percent must not carry into the colour bits.
  const float alpha = std::trunc(GetOpacity() * static_cast<float>(alphaOf(argb)));
  // An opacity of 0.5 on alpha 255 gives trunc(127.5) = 127, and the colour bits pass through
  // unchanged. The fade is baked into the vertices, so a new opacity shows only after a rebuild.
  return static_cast<uint32_t>(std::clamp(alpha, 0.0f, 255.0f)) << 24 | (argb & 0xFFFFFF);
}

void TPolygonNode::BuildFill() {
  if (alphaOf(color_) == 0) return;  // stays marked until it has a colour
  const uint32_t colour = fadedColor(color_);
  if (fillChanged_) {
    fillChanged_ = false;
    if (pointCount_ < 0 || pointCount_ == 5) MakeRectanglePoints();
  }
  if (!fill_) {
    fill_ = TRenderObject::CreateWithLayout(D3DPOOL_MANAGED, 0, kPointCapacity, RO_SCREENTRIFAN, 0, kNodeStates, 0);
    ROMaterialClass* subset = fill_->GetMaterial(0);
    subset->SetTexturingTechnique(kFillTechnique);
    subset->SetTexture(0, nullptr);
    subset->GetTextureProp(0)->SetMipBias(TImageNode::kMipBias);
    // Scripts give the points in either turn.
    subset->SetDoubleSided();
  }
  ROMaterialClass* subset = fill_->GetMaterial(0);
  if (pointCount_ == 0) {
    subset->SetPrimitiveCount(0);
    return;
  }
  void* data = nullptr;
  if (FAILED(fill_->LockVertices(data, 0, static_cast<uint32_t>(pointCount_), 0)) || !data) return;
  auto* vertices = static_cast<TTLVertex*>(data);
  const RECT rect = GetAbsoluteRect();
  for (int32_t i = 0; i < pointCount_; ++i) {
    float x = 0, y = 0;
    // The sum is made in 64 bits because a script may give a large 32-bit coordinate, and signed
    // overflow would be undefined.
    placeVertex(rect, static_cast<float>(int64_t{rect.left} + points_[i].x),
                static_cast<float>(int64_t{rect.top} + points_[i].y), false, x, y);
    SetTLVertex(vertices[i], colour, x, y, kVertexDepth, 1.0f, 0.0f, 0.0f);
  }
  // A fan of n points has n - 2 triangles: the rectangle's 5 points give 3, the last of them
  // without area because points 0 and 4 coincide.
  fill_->UnlockVertices();
  // One or two points make no triangle.
  subset->SetPrimitiveCount(static_cast<uint32_t>(std::max(0, pointCount_ - 2)));
}

void TPolygonNode::BuildFrame() {
  // Unlike the fill's, this mark is cleared even for an invisible colour; SetFrameColor and the
  // frame colour properties set it again when a visible one arrives.
  frameChanged_ = false;
  if (alphaOf(frameColor_) == 0) return;
  const uint32_t colour = fadedColor(frameColor_);
  // Needed here too: BuildFill leaves the points alone while the fill's alpha is 0, and an outline
  // without a fill must still follow the rectangle.
  if (pointCount_ < 0 || pointCount_ == 5) MakeRectanglePoints();
  if (!frame_) {
    frame_ = TRenderObject::CreateWithLayout(D3DPOOL_MANAGED, 0, kPointCapacity, 0, RO_SCREENLINESTRIP, kNodeStates, 0);
    ROMaterialClass* subset = frame_->GetMaterial(0);
    subset->SetTexturingTechnique(kFillTechnique);
    subset->SetTexture(0, nullptr);
  }
  // A strip of n lines needs n + 1 points, so point number pointCount_ is read as well. At the
  // largest count, 19, that is points_[19], inside the 21 records; for the rectangle it is point
  // 5, which lies at (0, 0) unless set and retraces the left edge.
  frame_->GetMaterial(0)->SetPrimitiveCount(static_cast<uint32_t>(pointCount_));
  if (pointCount_ == 0) return;
  void* data = nullptr;
  const uint32_t count = static_cast<uint32_t>(pointCount_) + 1;
  if (FAILED(frame_->LockVertices(data, 0, count, 0)) || !data) return;
  auto* vertices = static_cast<TTLVertex*>(data);
  const RECT rect = GetAbsoluteRect();
  for (uint32_t i = 0; i < count; ++i) {
    float x = 0, y = 0;
    placeVertex(rect, static_cast<float>(int64_t{rect.left} + points_[i].x),
                static_cast<float>(int64_t{rect.top} + points_[i].y), false, x, y);
    SetTLVertex(vertices[i], colour, x, y, kVertexDepth, 1.0f, 0.0f, 0.0f);
  }
  frame_->UnlockVertices();
}

void TPolygonNode::UpdateGeometry() {
  if (fillChanged_) BuildFill();
  if (frameChanged_) BuildFrame();
}

void TPolygonNode::Paint() {
  // The alpha is tested again because the object built for an earlier visible colour is kept when
  // the alpha falls to 0.
  if (fill_ && alphaOf(color_) != 0) fill_->Render();
  if (frame_ && alphaOf(frameColor_) != 0) frame_->Render();
}

void TPolygonNode::CopyTo(TSimpleNode* destination) {
  TTransformNode::CopyTo(destination);
  auto* copy = dynamic_cast<TPolygonNode*>(destination);
  if (!copy) return;
  copy->pointCount_ = pointCount_;
  // Runs up to and including pointCount_, as the outline uses that point too; at -1 the loop does
  // not run and the copy works out its own rectangle.
  for (int32_t i = 0; i <= pointCount_; ++i) {
    copy->points_[i].x = points_[i].x;
    copy->points_[i].y = points_[i].y;
  }
  if (pointCount_ > 0) {
    copy->fillChanged_ = true;
    copy->frameChanged_ = true;
  }
  copy->SetFrameColor(frameColor_);
  copy->baseFrameColor_ = baseFrameColor_;
  copy->SetColor(color_);
  copy->baseColor_ = baseColor_;
  copy->SetAngle(angle_);
  copy->toggleOnColor_ = toggleOnColor_;
  copy->toggleOnFrameColor_ = toggleOnFrameColor_;
  copy->toggleOffColor_ = toggleOffColor_;
  copy->toggleOffFrameColor_ = toggleOffFrameColor_;
}

bool TPolygonNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  TAlphaRequest alpha;
  const TPropertyOutcome outcome = GuardSetProperty("TPolygonNode", key, value, [&] {
    if (key == "COLOR") {
      color_ = baseColor_ = PropertyColor(value);
      fillChanged_ = true;
    } else if (key == "ALPHA") {
      // The mark may come before the alpha is applied, because the rebuild waits for
      // UpdateGeometry and the colour is set before this method returns.
      alpha = {&color_, PropertyInt(value)};
      fillChanged_ = true;
    } else if (key == "FRAMECOLOR") {
      frameColor_ = baseFrameColor_ = PropertyColor(value);
      frameChanged_ = true;
    } else if (key == "FRAMEALPHA") {
      alpha = {&frameColor_, PropertyInt(value)};
      frameChanged_ = true;
    } else if (key == "TOGGLEONCOLOR") {
      toggleOnColor_ = PropertyColor(value);
    } else if (key == "TOGGLEONFRAMECOLOR") {
      toggleOnFrameColor_ = PropertyColor(value);
    } else if (key == "TOGGLEOFFCOLOR") {
      toggleOffColor_ = PropertyColor(value);
    } else if (key == "TOGGLEOFFFRAMECOLOR") {
      toggleOffFrameColor_ = PropertyColor(value);
    } else if (key == "POINTCOUNT") {
      const int32_t count = PropertyInt(value);
      if (count < -1 || count > kMaxPointCount) throw TPropertyError("point count out of range");
      pointCount_ = count;
      fillChanged_ = frameChanged_ = true;
    } else if (!key.empty() && (key[0] == 'X' || key[0] == 'Y')) {
      // The index is the second to the fourth character: X0 ... X19.
      const int32_t index = PropertyInt(key.substr(1, 3));
      // Index 19 is allowed though the fill stops at point 18, because an outline of 19 lines ends
      // there. The branch takes every key that begins with X or Y, so such a name never reaches
      // the base class.
      if (index < 0 || index > kMaxPointCount) throw TPropertyError("point index out of range");
      const int32_t coordinate = PropertyInt(value);
      if (key[0] == 'X')
        points_[index] = {coordinate, points_[index].y, color_, frameColor_};
      else
        points_[index].y = coordinate;
      fillChanged_ = frameChanged_ = true;
    } else {
      return false;
    }
    return true;
  });
  // A refused percent ends here with false, even though the guarded part went through.
  if (alpha.colour && !setAlphaPercent(*alpha.colour, alpha.percent)) return false;
  if (outcome == TPropertyOutcome::NotOwn) return TTransformNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TPolygonNode::GetProperty(const std::string& name, std::string& value) {
  if (UpperCase(name) == "--") {
    value.clear();
    return true;
  }
  return TTransformNode::GetProperty(name, value);
}

// ---------------------------------------------------------------------------
// TImageNode

TImageNode::~TImageNode() {
  freeObject(image_);
}

void TImageNode::RectChanged(bool propagate) {
  imageChanged_ = true;
  TPolygonNode::RectChanged(propagate);
}

void TImageNode::FlashOn() {
  TPolygonNode::FlashOn();
  SetImageColor(toggleOnImageColor_);
}

void TImageNode::FlashOff() {
  TPolygonNode::FlashOff();
  SetImageColor(toggleOffImageColor_);
}

void TImageNode::FlashStop() {
  TPolygonNode::FlashStop();
  SetImageColor(baseImageColor_);
}

void TImageNode::SetImage(const std::string& name) {
  if (name == imageName_) return;
  imageName_ = name;
  // Also for "": the image object must not keep drawing the old texture.
  imageChanged_ = true;
  if (name.empty()) {
    texture_ = nullptr;
    return;
  }
  if (!gTextureManager) {
    ReportError("TImageNode.SetImage: gTextureManager=nil", "mhl");
    return;
  }
  gTextureManager->LoadTexture(name, D3DFMT_UNKNOWN, texture_, false);
}

void TImageNode::SetImageColor(uint32_t argb) {
  if (argb == imageColor_) return;
  imageColor_ = argb;
  imageChanged_ = true;
}

void TImageNode::SetImageAlpha(int32_t percent) {
  if (setAlphaPercent(imageColor_, percent)) imageChanged_ = true;
}

void TImageNode::SetImageLeft(int32_t left) {
  if (left == imageLeft_) return;
  imageLeft_ = left;
  imageChanged_ = true;
}

void TImageNode::SetImageTop(int32_t top) {
  if (top == imageTop_) return;
  imageTop_ = top;
  imageChanged_ = true;
}

void TImageNode::SetImageWidth(int32_t width) {
  if (width == imageWidth_) return;
  imageWidth_ = width;
  imageChanged_ = true;
}

void TImageNode::SetImageHeight(int32_t height) {
  if (height == imageHeight_) return;
  imageHeight_ = height;
  imageChanged_ = true;
}

void TImageNode::setClip(float& fraction, int32_t pixels, int32_t extent) {
  // Checked before dividing.
  if (extent == 0) throw TPropertyError("clip of an image without extent");
  // Pixels count from the left or top edge and are capped at the extent: 50 of a width of 200
  // gives 0.25, and 300 gives 1. The fraction is kept, not the pixels, so a later change of the
  // size scales the cut with it, and the size has to be set before the clip.
  const float clipped = static_cast<float>(std::min(extent, pixels)) / static_cast<float>(extent);
  if (clipped == fraction) return;
  fraction = clipped;
  RectChanged(true);
}

void TImageNode::SetClipTop(int32_t pixels) {
  // Throws TPropertyError while the height is 0, as the other clip setters do for their extents,
  // so a call from outside a property handler has to catch it.
  setClip(clipTop_, pixels, imageHeight_);
}

void TImageNode::SetClipBottom(int32_t pixels) {
  setClip(clipBottom_, pixels, imageHeight_);
}

void TImageNode::SetClipLeft(int32_t pixels) {
  setClip(clipLeft_, pixels, imageWidth_);
}

void TImageNode::SetClipRight(int32_t pixels) {
  setClip(clipRight_, pixels, imageWidth_);
}

void TImageNode::BuildImage() {
  imageChanged_ = false;
  if (!texture_) {
    // Without a texture there is nothing to draw: the object is made with
    // the first texture, so the desktop and plain plates hold none.
    if (image_) {
      image_->GetMaterial(0)->SetTexture(0, nullptr);
      image_->GetMaterial(0)->SetPrimitiveCount(0);
    }
    return;
  }
  const uint32_t colour = fadedColor(imageColor_);
  const RECT rect = GetAbsoluteRect();
  // Pixels taken off one side. With imageWidth_ 200, clipLeft_ 0.25 and clipRight_ 0.75, the left
  // loses 50 and the right 200 x (1 - 0.75) = 50; if the uncut image starts at 10, the quad runs
  // from 60 to 160.
  const auto cut = [](int32_t extent, float fraction) {
    return int64_t{SaturatedTrunc(static_cast<float>(extent) * fraction)};
  };
  const int32_t xLeft = SaturatedInt(int64_t{rect.left} + imageLeft_ + cut(imageWidth_, clipLeft_));
  const int32_t xRight =
      SaturatedInt(int64_t{rect.left} + imageLeft_ + imageWidth_ - cut(imageWidth_, 1.0f - clipRight_));
  const int32_t yTop = SaturatedInt(int64_t{rect.top} + imageTop_ + cut(imageHeight_, clipTop_));
  const int32_t yBottom =
      SaturatedInt(int64_t{rect.top} + imageTop_ + imageHeight_ - cut(imageHeight_, 1.0f - clipBottom_));
  if (!image_) {
    image_ = TRenderObject::CreateWithLayout(D3DPOOL_MANAGED, 0, 1, RO_SCREENQUAD, 0, kNodeStates, 0);
    ROMaterialClass* subset = image_->GetMaterial(0);
    subset->GetTextureProp(0)->SetMipBias(kMipBias);
    subset->SetDoubleSided();
    image_->SetName(GetName());
  }
  ROMaterialClass* subset = image_->GetMaterial(0);
  // A new technique rebuilds the stages: the texture and the bias go on after it.
  const int32_t technique = alphaTechnique_ ? kAlphaTechnique : kBlendTechnique;
  if (subset->GetTexturingTechnique() != technique) {
    subset->SetTexturingTechnique(technique);
    subset->GetTextureProp(0)->SetMipBias(kMipBias);
  }
  // Set on each build, since SetImage may have changed the texture or a build without one may have
  // emptied the slot; that build also set the primitive count to 0.
  subset->SetTexture(0, texture_);
  subset->SetPrimitiveCount(2);
  void* data = nullptr;
  if (FAILED(image_->LockVertices(data, 0, 4, 0)) || !data) return;
  auto* vertices = static_cast<TTLVertex*>(data);
  // The texture coordinates are the clip fractions themselves, so clipping cuts a piece out of the
  // picture instead of squeezing the whole into less room. Corners go left pair before right pair,
  // top before bottom, so that the two triangles share the middle edge.
  const struct {
    int32_t x, y;
    float u, v;
  } corners[4] = {{xLeft, yTop, clipLeft_, clipTop_},
                  {xLeft, yBottom, clipLeft_, clipBottom_},
                  {xRight, yTop, clipRight_, clipTop_},
                  {xRight, yBottom, clipRight_, clipBottom_}};
  for (int32_t i = 0; i < 4; ++i) {
    float x = 0, y = 0;
    // Turned about the centre of the node, not of the image, so picture and polygon turn together.
    placeVertex(rect, static_cast<float>(corners[i].x), static_cast<float>(corners[i].y), true, x, y);
    SetTLVertex(vertices[i], colour, x, y, kVertexDepth, 1.0f, corners[i].u, corners[i].v);
  }
  image_->UnlockVertices();
}

void TImageNode::UpdateGeometry() {
  TPolygonNode::UpdateGeometry();
  if (imageChanged_) BuildImage();
}

void TImageNode::Paint() {
  TPolygonNode::Paint();
  if (!image_) return;
  IZkTexture* texture = nullptr;
  // Asks the material and not texture_, so what counts is the texture of the last build. Both
  // pointers start as null: a call that fills in nothing means no drawing.
  image_->GetMaterial(0)->GetTexture(0, texture);
  IDirect3DTexture9* d3dTexture = nullptr;
  if (texture) texture->GetD3DTexture(d3dTexture);
  if (d3dTexture) image_->Render();
}

void TImageNode::CopyTo(TSimpleNode* destination) {
  TPolygonNode::CopyTo(destination);
  auto* copy = dynamic_cast<TImageNode*>(destination);
  if (!copy) return;
  copy->imageLeft_ = imageLeft_;
  copy->imageTop_ = imageTop_;
  copy->imageWidth_ = imageWidth_;
  copy->imageHeight_ = imageHeight_;
  copy->texture_ = texture_;
  copy->imageName_ = imageName_;
  if (texture_) copy->imageChanged_ = true;
  copy->SetImageColor(imageColor_);
  copy->baseImageColor_ = baseImageColor_;
  copy->toggleOnImageColor_ = toggleOnImageColor_;
  copy->toggleOffImageColor_ = toggleOffImageColor_;
}

bool TImageNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  TAlphaRequest alpha;
  const TPropertyOutcome outcome = GuardSetProperty("TImageNode", key, value, [&] {
    if (key == "IMAGE") {
      SetImage(value);
    } else if (key == "IMAGELEFT") {
      SetImageLeft(PropertyInt(value));
    } else if (key == "IMAGETOP") {
      SetImageTop(PropertyInt(value));
    } else if (key == "IMAGEWIDTH") {
      SetImageWidth(PropertyInt(value));
    } else if (key == "IMAGEHEIGHT") {
      SetImageHeight(PropertyInt(value));
    } else if (key == "IMAGEALPHA") {
      alpha = {&imageColor_, PropertyInt(value)};
    } else if (key == "IMAGECOLOR") {
      imageColor_ = baseImageColor_ = PropertyColor(value);
    } else if (key == "IMAGECLIPTOP") {
      SetClipTop(PropertyInt(value));
    } else if (key == "IMAGECLIPBOTTOM") {
      SetClipBottom(PropertyInt(value));
    } else if (key == "IMAGECLIPLEFT") {
      SetClipLeft(PropertyInt(value));
    } else if (key == "IMAGECLIPRIGHT") {
      SetClipRight(PropertyInt(value));
    } else if (key == "TOGGLEONIMAGECOLOR") {
      toggleOnImageColor_ = PropertyColor(value);
    } else if (key == "TOGGLEOFFIMAGECOLOR") {
      toggleOffImageColor_ = PropertyColor(value);
    } else if (key == "TEXTECH") {
      // The value is compared as written; unlike the key it is not turned to upper case, so
      // "alpha" is refused.
      if (value == "ALPHA")
        alphaTechnique_ = true;
      else if (value == "BLEND")
        alphaTechnique_ = false;
      else
        throw TPropertyError("no texturing technique");
    } else {
      return false;
    }
    // The clip refreshes through the rectangle, the toggle colours when used.
    if (key.rfind("IMAGE", 0) == 0 || key == "TEXTECH") imageChanged_ = true;
    return true;
  });
  if (alpha.colour && !setAlphaPercent(*alpha.colour, alpha.percent)) return false;
  if (outcome == TPropertyOutcome::NotOwn) return TPolygonNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void IE_RegisterImageNodeClasses() {
  gClassManager->RegisterClass<TPolygonNode>("TPolygonNode");
  gClassManager->RegisterClass<TImageNode>("TImageNode");
}
