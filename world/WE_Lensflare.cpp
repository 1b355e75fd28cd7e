/*
 * Projects a flare to viewport pixels and draws its chain of sprites. In each drawn frame
 * LensflareClass::RenderSelf works out the screen point and the visibility, then passes point,
 * size, spread and fade direction to its LensClass children through forEachLens. Each lens places
 * itself, advances its own fade in Tick and draws its quad in RenderSelf; the flare has no
 * geometry. Build or AddLens has to supply the lenses beforehand, since the setters report an
 * empty child list as an error.
 */
#include "world/WE_Lensflare.h"

#include <algorithm>
#include <cmath>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VectorLib.h"
#include "models/CM_Records.h"
#include "render/RE_D3D.h"
#include "render/RE_Engine.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"
#include "render/RE_UnitComponents.h"
#include "render/RE_VertexFormats.h"
#include "world/WE_Environment.h"
#include "world/WE_Suns.h"

namespace {

constexpr int32_t kLensTechnique = 60;
// Sprites neither test nor write depth, so scene geometry cannot cut into them; IsOccluded decides
// about hiding instead. The restore set turns depth and culling back on for whatever is drawn
// next.
constexpr uint64_t kLensStates = RS_ZENABLE_OFF | RS_LIGHTING_OFF | RS_ZWRITE_OFF | RS_CULL_NONE;
constexpr uint64_t kLensRestoreStates = RS_ZENABLE_ON | RS_ZWRITE_ON | RS_CULL_CCW;
constexpr float kLensDepth = 0.9f;
constexpr uint64_t BRU_PLANET = 0x0000040000000000;
constexpr uint64_t kOccludingShips = 0x40006;

// Splits the packed colour into shares of 1: 0x80FF0000 gives red 1.0 and alpha 128/255, about
// 0.5.
D3DCOLORVALUE colourOf(D3DCOLOR argb) {
  return {static_cast<float>((argb >> 16) & 0xFF) / 255.0f, static_cast<float>((argb >> 8) & 0xFF) / 255.0f,
          static_cast<float>(argb & 0xFF) / 255.0f, static_cast<float>(argb >> 24) / 255.0f};
}

// The clamp keeps a value above 1 from spilling into the neighbouring channel. Fractions are cut
// off, not rounded: 0.3 becomes 76.5 and then 76.
D3DCOLOR argbOf(const D3DCOLORVALUE& c) {
  auto channel = [](float value) { return static_cast<D3DCOLOR>(std::clamp(value * 255.0f, 0.0f, 255.0f)); };
  return channel(c.a) << 24 | channel(c.r) << 16 | channel(c.g) << 8 | channel(c.b);
}

}  // namespace

// --- LensClass

void LensClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(BRU_BLEND | BRU_LENSFLARE);
  relativePos = 0.0f;
  relativeDelta = 1.5f;
  relativeSize = 1.0f;
  size = 600.0f;
  fadeDirection = -1.0f;
  fadeTime = 0.3f;
  fadeTimer = 0.0f;
  baseColor = color = {1, 1, 1, 1};
  // Built only when none is held, so another Setup without a Free in between keeps the quad.
  if (!quad_) {
    quad_ = TRenderObject::CreateWithLayout(2, 520, 1, RO_SCREENQUAD, 0, kLensStates, kLensRestoreStates);
    if (ROMaterialClass* subset = quad_->GetMaterial(0)) {
      subset->SetTexturingTechnique(kLensTechnique);
      subset->SetDoubleSided();
    }
    void* data = nullptr;
    if (SUCCEEDED(quad_->LockVertices(data, 0, 4, 0)) && data) {
      auto* v = static_cast<TTLVertex*>(data);
      // Only a first filling: RenderSelf writes all four corners again in pixels before it draws.
      const float corners[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
      for (int i = 0; i < 4; ++i)
        v[i] = {corners[i][0], corners[i][1], kLensDepth, 1.0f, 0xFFFFFFFF, 0, corners[i][2], corners[i][3]};
      quad_->UnlockVertices();
    }
  }
  IZkTexture* texture = nullptr;
  // A default picture, which Build replaces with the element's own texture.
  if (gTextureManager) gTextureManager->LoadTexture("Fx\\lens.bmp", D3DFMT_UNKNOWN, texture, true);
  SetTexture(texture);
}

void LensClass::SetTexture(IZkTexture* texture) {
  texture_ = texture;
  if (quad_)
    if (ROMaterialClass* subset = quad_->GetMaterial(0)) subset->SetTexture(0, texture);
}

void LensClass::Free() {
  if (quad_) quad_->Release();
  quad_ = nullptr;
  texture_ = nullptr;  // the texture manager's
  TBaseRenderUnit::Free();
}

// A spread of 0 leaves the sprite on the sun, 1 puts it at the viewport centre and more carries it
// to the far side. With p.x = 100, a centre at 400, relativePos 0.5 and relativeDelta 1.5 the
// spread is 1.5 and the sprite lands at x = 550.
void LensClass::SetPosition(const D3DVECTOR& p) {
  TBaseRenderUnit::SetPosition(p);
  const D3DVIEWPORT9* viewport = GetViewport();
  const float cx = viewport ? static_cast<float>(viewport->X) + static_cast<float>(viewport->Width) * 0.5f : 0.0f;
  const float cy = viewport ? static_cast<float>(viewport->Y) + static_cast<float>(viewport->Height) * 0.5f : 0.0f;
  const float spread = relativePos * 2.0f * relativeDelta;
  const D3DVECTOR placed{p.x + (cx - p.x) * spread, p.y + (cy - p.y) * spread, 0.0f};
  TBaseRenderUnit::SetPosition(placed);
  SetWorldPosition(placed);
}

// fadeTimer runs between 0 and fadeTime, and its share of fadeTime scales the base colour. dt is
// in milliseconds: 100 ms of fading in adds 0.1 s, a third of the default 0.3 s. The colour is
// taken before the timer moves, so a step shows one tick later. fadeTime must not be negative,
// because the clamp needs an ordered range; 0 gives black.
void LensClass::Tick(float dt) {
  TBaseRenderUnit::Tick(dt);
  const float share = fadeTime > 0 ? fadeTimer / fadeTime : 0.0f;
  color = {baseColor.r * share, baseColor.g * share, baseColor.b * share, baseColor.a * share};
  // Alpha stays fixed, so the fade is carried by red, green and blue alone.
  color.a = 0.3f;
  fadeTimer = std::clamp(fadeTimer - dt * 0.001f * fadeDirection, 0.0f, fadeTime);
}

void LensClass::RenderSelf() {
  if (!quad_) return;
  D3DVECTOR position;
  GetPosition(position);
  const float half = size * 0.5f;
  const D3DCOLOR colour = argbOf(color);
  void* data = nullptr;
  // The discard flag gives up the old buffer contents, so all four vertices have to be written on
  // each lock. The position is the sprite's centre: size 600 at x = 400 covers 100 to 700.
  if (SUCCEEDED(quad_->LockVertices(data, 0, 4, D3DLOCK_DISCARD)) && data) {
    auto* v = static_cast<TTLVertex*>(data);
    v[0] = {position.x - half, position.y + half, kLensDepth, 1.0f, colour, 0, 0, 0};
    v[1] = {position.x - half, position.y - half, kLensDepth, 1.0f, colour, 0, 0, 1};
    v[2] = {position.x + half, position.y + half, kLensDepth, 1.0f, colour, 0, 1, 0};
    v[3] = {position.x + half, position.y - half, kLensDepth, 1.0f, colour, 0, 1, 1};
    quad_->UnlockVertices();
  }
  if (color.a > 1.0f / 255.0f) quad_->Render();
}

// --- LensflareClass

void LensflareClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  SetName("Lensflare");
  _Set(BRU_BLEND | BRU_LENSFLARE);
  baseSize_ = 600.0f;
  flare_ = this;
  sun_ = nullptr;
  seen_ = false;
  // Guarded because BeginFading reports an error when the child list exists but is empty.
  if (ChildsBRU() && !ChildsBRU()->empty()) BeginFading(true);
}

LensClass* LensflareClass::AddLens() {
  LensClass* lens = TBaseRenderUnit::Create<LensClass>(this);
  AddChild(lens);
  return lens;
}

// Elements are read from 1 up to the first gap: with entries 1, 2 and 4 only the first two are
// made. An entry's strings are checked before AddLens, so an incomplete one creates no lens, but
// it ends the method before sizes, colours and the place are set.
void LensflareClass::Build(const BoundingSphereStruct& sphere, const std::string& name, D3DCOLOR colorARGB) {
  const std::string table = "fx[" + LuaQuote(name) + "].lens";
  for (int32_t n = 1; n <= kMaxLensElements; ++n) {
    const std::string entry = table + "[" + std::to_string(n) + "]";
    const std::string position = script_GetString(entry + ".RelativePos");
    if (position.empty()) break;
    const std::string relativeSize = script_GetString(entry + ".RelativeSize");
    if (relativeSize.empty()) {
      ReportError("RelativeSize", "mhl");
      return;
    }
    const std::string texture = script_GetString(entry + ".texture");
    if (texture.empty()) {
      ReportError("texture", "mhl");
      return;
    }
    LensClass* lens = AddLens();
    lens->relativePos = zks2f(position, "1112");
    lens->relativeSize = zks2f(relativeSize, "1113");
    IZkTexture* loaded = nullptr;
    if (gTextureManager) gTextureManager->LoadTexture("Fx\\" + texture, D3DFMT_UNKNOWN, loaded, true);
    lens->SetTexture(loaded);
    lens->SetName(GetName() + "_" + ObjToHex(this) + ".lensfx_" + ObjToHex(lens));
  }
  if (!ChildsBRU()) return;  // no element: nothing to size or colour
  SetSize();
  SetOnlyBaseColor(colorARGB);
  WE_PlaceOnSphere(this, sphere.localRadius, sphere.localCentre);
}

// No child list at all is accepted silently, while an empty one is an error. A stranger stops the
// walk after the lenses before it have already been changed. The loop runs over the live child
// list, so `apply` must not add or remove children.
void LensflareClass::forEachLens(const std::string& emptyText, const std::string& strangerText,
                                 const std::function<void(LensClass*)>& apply) {
  const std::vector<TBaseRenderUnit*>* children = ChildsBRU();
  if (!children) return;
  if (children->empty()) {
    ReportError(emptyText + GetName(), "mhl");
    return;
  }
  for (TBaseRenderUnit* child : *children) {
    if (!child) continue;
    if (!child->_Is(BRU_LENSFLARE)) {
      ReportError(strangerText + GetName(), "mhl");
      return;
    }
    if (auto* lens = dynamic_cast<LensClass*>(child)) apply(lens);
  }
}

// RenderSelf calls this each frame, so a lens size set by hand lasts only until then; relativeSize
// is the value to change. 0.5 gives 300 pixels.
void LensflareClass::SetSize() {
  forEachLens("LensflareClass.SetSize: ChildsBRU.Count=0, ", "LensflareClass.SetSize: not bru._Is(BRU_LENSFLARE); ",
              [this](LensClass* lens) { lens->size = baseSize_ * lens->relativeSize; });
}

void LensflareClass::SetOnlyBaseColor(D3DCOLOR colorARGB) {
  const D3DCOLORVALUE colour = colourOf(colorARGB);
  forEachLens("LensflareClass.SetOnlyBaseColor: ChildsBRU.Count=0, (there is no element to set base color, ",
              "LensflareClass.SetOnlyBaseColor: not bru._Is(BRU_LENSFLARE); ",
              [&colour](LensClass* lens) { lens->baseColor = colour; });
}

void LensflareClass::SetRelativeDelta2(float value) {
  forEachLens("LensflareClass.SetRelativeDelta2: ChildsBRU.Count=0, (there is no element to set , ",
              "LensflareClass.SetRelativeDelta2: not bru._Is(BRU_LENSFLARE); ",
              [value](LensClass* lens) { lens->relativeDelta = value; });
}

// Changes only the direction: the timers keep their values, so a turn in mid-fade goes on from the
// present brightness.
void LensflareClass::BeginFading(bool visible) {
  forEachLens("LensflareClass.BeginFading: ChildsBRU.Count=0, ",
              "LensflareClass.BeginFading: not bru._Is(BRU_LENSFLARE); ",
              [visible](LensClass* lens) { lens->fadeDirection = visible ? -1.0f : 1.0f; });
}

// Each lens works out its own spot from the shared point, using the relativeDelta it holds at that
// moment.
void LensflareClass::SetScreenPosition(const D3DVECTOR& p) {
  forEachLens("LensflareClass.SetScreenPosition: ChildsBRU.Count=0, ",
              "LensflareClass.SetScreenPosition: not bru._Is(BRU_LENSFLARE); ",
              [&p](LensClass* lens) { lens->SetPosition(p); });
}

// SetSun only stores the pointer, so this depends on the flare being subscribed to the sun
// elsewhere. Without its sun the flare has no purpose and is discarded.
void LensflareClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sun_ &&
      sender == static_cast<IEngineObject*>(static_cast<TBaseRenderUnit*>(sun_))) {
    sun_ = nullptr;
    MarkDiscarded();
  }
  TBaseRenderUnit::Message(sender, msg, param);
}

// Tests the line from eye to flare against the environment's planets first and against the ships
// only if no planet hides it. Planets flagged as blended do not hide the flare. Without an
// environment the flare counts as unobstructed, and ships are not asked.
bool LensflareClass::IsOccluded() {
  TEnvironmentClass* environment = nullptr;
  if (!WE_GetEnvironment(environment)) return false;
  D3DVECTOR eye{}, target;
  if (auto* camera = dynamic_cast<ICameraPosition*>(GetCamera())) camera->GetPosition(eye);
  GetPosition(target);
  bool hidden = false;
  environment->ForEachInTree(
      [&](TBaseRenderUnit* unit, void*) {
        if (unit->_Is(BRU_PLANET) && !unit->_Is(BRU_BLEND) && unit->IntersectsSegment(eye, target)) hidden = true;
        return !hidden;
      },
      nullptr);
  if (hidden || !gEngine) return hidden;
  IGameInterface* game = nullptr;
  gEngine->GetGameInterface(game);
  IShipsOps* ships = nullptr;
  if (game) game->GetShipsOps(ships);
  if (!ships) return false;
  for (TBaseRenderUnit* ship : ships->GetCachedShips(kOccludingShips))
    if (ship && ship->IntersectsSegment(eye, target)) return true;
  return false;
}

void LensflareClass::RenderSelf() {
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
  auto* camera = dynamic_cast<CameraClass*>(GetCamera());
  const D3DVIEWPORT9* viewport = GetViewport();
  // Cleared before the early return, so a frame without a camera or viewport counts as not seen.
  seen_ = false;
  if (!camera || !viewport) return;
  camera->SetDeviceTransforms(kViewportNearPlane, kViewportFarPlane);
  D3DVECTOR eye, direction;
  camera->GetPosition(eye);
  camera->GetDirection(direction);
  D3DXMATRIX view, projection;
  camera->GetViewMatrix(view);
  camera->GetProjectionMatrix(projection);
  D3DVECTOR centre;
  GetPosition(centre);
  D3DXVECTOR4 clip;
  const D3DXMATRIX viewProjection = view * projection;
  D3DXVec3Transform(&clip, reinterpret_cast<const D3DXVECTOR3*>(&centre), &viewProjection);
  const float width = static_cast<float>(viewport->Width), height = static_cast<float>(viewport->Height);
  const float left = static_cast<float>(viewport->X), top = static_cast<float>(viewport->Y);
  // Viewport pixels: the sprites are pre-transformed, so no interface scale applies.
  const float w = clip.w != 0.0f ? clip.w : 1e-6f;
  // Maps clip space from -1..1 to pixels and turns y over, since screen y grows downwards. In a
  // 1920 by 1080 viewport at 0,0 the point (0.5, 0.5) becomes (1440, 270).
  screenPoint_ = {left + (clip.x / w + 1.0f) * width * 0.5f, top + (1.0f - clip.y / w) * height * 0.5f, 0.0f};
  const D3DVECTOR toFlare{centre.x - eye.x, centre.y - eye.y, centre.z - eye.z};
  // A point behind the camera has a negative w, and the division can mirror it onto a believable
  // pixel. The sign of the cosine tells the two apart.
  const float cosine = Vec3CosAngle(toFlare, direction);
  SetScreenPosition(screenPoint_);
  SetSize();
  if (cosine > 0) {
    SetVisible(true);
    // The spread is 1.5 when the view points straight at the flare and nears 3 towards a right
    // angle; a cosine of 0.5 gives 2.25.
    SetRelativeDelta2(3.0f - cosine * 1.5f);
  }
  // IsOccluded comes last because it walks planets and ships; a flare off the screen never gets
  // that far.
  seen_ = cosine > 0 && screenPoint_.x > left && screenPoint_.x < left + width && screenPoint_.y > top &&
          screenPoint_.y < top + height && !IsOccluded();
  BeginFading(seen_);
  SetRenderStates();
}
