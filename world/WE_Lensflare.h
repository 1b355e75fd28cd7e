// A lens flare: the chain of screen-space glow sprites a visible sun throws
// across the view, spread along the line from the sun's screen point through
// the viewport centre and faded in or out as the sun shows or hides.
#pragma once

#include <functional>
#include <string>

#include "render/RE_BaseRenderUnit.h"

class IZkTexture;
class TRenderObject;
class TSunsClass;

// One sprite of a flare, drawn in viewport pixels.
class LensClass : public TBaseRenderUnit {
 public:
  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<LensClass>; }
  void Free() override;
  // Places the sprite on the flare line: the local point q moves towards the
  // viewport centre c by (c - q) * RelativePos * 2 * RelativeDelta.
  void SetPosition(const D3DVECTOR& p) override;
  void Tick(float dt) override;
  void RenderSelf() override;

  void SetTexture(IZkTexture* texture);
  float relativePos = 0.0f;
  float relativeDelta = 1.5f;  // the spread factor, set every frame
  float relativeSize = 1.0f;
  float size = 600.0f;  // pixels
  D3DCOLORVALUE baseColor{1, 1, 1, 1};
  D3DCOLORVALUE color{1, 1, 1, 1};
  float fadeDirection = -1.0f;  // -1 fading in, +1 fading out
  float fadeTime = 0.3f;        // seconds
  float fadeTimer = 0.0f;
  TRenderObject* GetQuad() const { return quad_; }

 private:
  TRenderObject* quad_ = nullptr;
  IZkTexture* texture_ = nullptr;
};

class LensflareClass : public TBaseRenderUnit {
 public:
  void Setup(TBaseRenderUnit* parent) override;
  TBRUClass ClassType() const override { return &NewRenderUnit<LensflareClass>; }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void RenderSelf() override;

  void SetSun(TSunsClass* sun) { sun_ = sun; }
  TSunsClass* GetSun() const { return sun_; }
  // Elements from fx[<name>].lens[1..100] until a RelativePos is empty; the
  // flare sits on the sphere, coloured by the light.
  void Build(const BoundingSphereStruct& sphere, const std::string& name, D3DCOLOR colorARGB);
  LensClass* AddLens();
  void SetSize();
  void SetOnlyBaseColor(D3DCOLOR colorARGB);
  void SetRelativeDelta2(float value);
  void BeginFading(bool visible);
  void SetScreenPosition(const D3DVECTOR& p);
  // A planet body of the environment or a ship between the eye and the flare.
  bool IsOccluded();
  // This frame's screen point and whether the flare counted as visible.
  const D3DVECTOR& ScreenPoint() const { return screenPoint_; }
  bool SeenThisFrame() const { return seen_; }

 private:
  // Each element carries BRU_LENSFLARE; a stranger is fatal with `context`.
  void forEachLens(const std::string& emptyText, const std::string& strangerText,
                   const std::function<void(LensClass*)>& apply);

  TSunsClass* sun_ = nullptr;
  float baseSize_ = 600.0f;
  LensflareClass* flare_ = this;
  D3DVECTOR screenPoint_{};
  bool seen_ = false;
};

constexpr int32_t kMaxLensElements = 100;
