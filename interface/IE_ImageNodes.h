// Drawing nodes: a filled and outlined polygon (the node's rectangle unless
// points are given) and an image on it, built as pre-transformed vertices on
// the real screen only when marked changed, turned about the node's centre by
// ANGLE - pi, their alpha multiplied by the effective opacity.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "interface/IE_RectNodes.h"

class IZkTexture;
class TRenderObject;

// A polygon point in node-local virtual units (0, 0 is the node's top-left
// corner); its colours are stored, the drawing uses COLOR and FRAMECOLOR.
struct TPolygonPoint {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t fillColor = 0;
  uint32_t frameColor = 0;
};

class TPolygonNode : public TTransformNode {
 public:
  static constexpr int32_t kPointRecords = 21;
  static constexpr int32_t kMaxPointCount = 19;  // POINTCOUNT -1 (the rectangle) to 19
  static constexpr int32_t kFillTechnique = 90;  // alpha-blended vertex colour, no texture
  static constexpr float kVertexDepth = 0.9f;

  void CopyTo(TSimpleNode* destination) override;
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  void Paint() override;           // the fill, then the outline
  void UpdateGeometry() override;  // what is marked changed
  void RectChanged(bool propagate) override;
  void FlashOn() override;
  void FlashOff() override;
  void FlashStop() override;  // back to the colours last set as properties

  // A triangle fan of POINTCOUNT points; nothing while COLOR's alpha is 0.
  virtual void BuildFill();
  // A line strip from point 0 to point POINTCOUNT; scripts close an outline
  // by setting the last point equal to the first.
  virtual void BuildFrame();

  // Each stores a different colour and marks the geometry changed.
  void SetColor(uint32_t argb);
  void SetFrameColor(uint32_t argb);
  uint32_t GetColor() const { return color_; }
  uint32_t GetFrameColor() const { return frameColor_; }
  static int32_t AlphaPercent(uint32_t argb);  // trunc(alpha fraction x 100)
  // The points 0-4 of the current rectangle; POINTCOUNT becomes 5.
  void MakeRectanglePoints();
  int32_t GetPointCount() const { return pointCount_; }
  const TPolygonPoint& GetPoint(int32_t index) const { return points_[index]; }
  TRenderObject* GetFillObject() const { return fill_; }
  TRenderObject* GetFrameObject() const { return frame_; }

 protected:
  ~TPolygonNode() override;  // frees both render objects

  // A point in virtual units on the real screen: turned about the centre of
  // the node's absolute rectangle, then scaled by gScaleX and gScaleY (or
  // scaled first).
  void placeVertex(const RECT& rect, float x, float y, bool scaleFirst, float& screenX, float& screenY) const;
  // The colour's alpha byte times the effective opacity.
  uint32_t fadedColor(uint32_t argb) const;
  // Checks a percent against 0-100 (a level-2 fault outside) and sets the
  // alpha of the colour.
  bool setAlphaPercent(uint32_t& argb, int32_t percent);

  TRenderObject* frame_ = nullptr;
  TRenderObject* fill_ = nullptr;
  uint32_t color_ = 0;
  uint32_t frameColor_ = 0;
  uint32_t baseColor_ = 0;
  uint32_t baseFrameColor_ = 0;
  uint32_t toggleOnColor_ = 0;
  uint32_t toggleOnFrameColor_ = 0;
  uint32_t toggleOffColor_ = 0;
  uint32_t toggleOffFrameColor_ = 0;
  std::array<TPolygonPoint, kPointRecords> points_{};
  int32_t pointCount_ = -1;  // -1: the rectangle
  bool fillChanged_ = false;
  bool frameChanged_ = false;
};

class TImageNode : public TPolygonNode {
 public:
  static constexpr int32_t kAlphaTechnique = 80;  // texture x vertex colour, alpha-blended
  static constexpr int32_t kBlendTechnique = 60;  // texture x vertex colour, added
  static constexpr float kMipBias = -20.0f;

  void CopyTo(TSimpleNode* destination) override;  // TEXTECH and the clip keep their defaults
  bool SetProperty(const std::string& name, const std::string& value) override;
  void Paint() override;  // the polygon, then the image while its texture has a Direct3D texture
  void UpdateGeometry() override;
  void RectChanged(bool propagate) override;
  void FlashOn() override;
  void FlashOff() override;
  void FlashStop() override;

  // One quad of the texture's clipped part over the image rectangle.
  void BuildImage();
  void SetImage(const std::string& name);  // "": no texture
  // Each stores a different value and marks the image changed.
  void SetImageColor(uint32_t argb);
  void SetImageAlpha(int32_t percent);
  void SetImageLeft(int32_t left);
  void SetImageTop(int32_t top);
  void SetImageWidth(int32_t width);
  void SetImageHeight(int32_t height);
  // Pixels of the image, as fractions of IMAGEWIDTH or IMAGEHEIGHT (a
  // property fault while that is 0); a new fraction refreshes the geometry.
  void SetClipTop(int32_t pixels);
  void SetClipBottom(int32_t pixels);
  void SetClipLeft(int32_t pixels);
  void SetClipRight(int32_t pixels);
  int32_t GetImageAlpha() const { return AlphaPercent(imageColor_); }
  int32_t GetImageLeft() const { return imageLeft_; }
  int32_t GetImageTop() const { return imageTop_; }
  int32_t GetImageWidth() const { return imageWidth_; }
  int32_t GetImageHeight() const { return imageHeight_; }
  uint32_t GetImageColor() const { return imageColor_; }
  const std::string& GetImage() const { return imageName_; }
  IZkTexture* GetTexture() const { return texture_; }
  bool GetAlphaTechnique() const { return alphaTechnique_; }
  TRenderObject* GetImageObject() const { return image_; }

 protected:
  ~TImageNode() override;  // frees the image object

  void setClip(float& fraction, int32_t pixels, int32_t extent);

  bool alphaTechnique_ = true;  // TEXTECH: true ALPHA, false BLEND
  TRenderObject* image_ = nullptr;
  std::string imageName_;
  int32_t imageLeft_ = 0;
  int32_t imageTop_ = 0;
  int32_t imageWidth_ = 0;
  int32_t imageHeight_ = 0;
  // Fractions of the image, also the texture coordinates: left and top cut
  // from the start, right and bottom are where the image ends.
  float clipTop_ = 0.0f;
  float clipBottom_ = 1.0f;
  float clipLeft_ = 0.0f;
  float clipRight_ = 1.0f;
  uint32_t imageColor_ = 0;
  uint32_t baseImageColor_ = 0;
  uint32_t toggleOnImageColor_ = 0;
  uint32_t toggleOffImageColor_ = 0;
  bool imageChanged_ = false;
  IZkTexture* texture_ = nullptr;  // the texture manager's
};

// Registers TPolygonNode and TImageNode in the class registry.
void IE_RegisterImageNodeClasses();
