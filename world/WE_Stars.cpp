/*
 * Builds and draws the star sky: the sky model's own objects plus two generated fields, one of
 * points and one of textured quads. Build loads the model, reads the star counts, creates the
 * buffers and calls GenerateStars, which fills them with random stars thinned out by a density
 * image. LoadDensityMap turns that image into a function from direction to acceptance chance.
 * RenderSelf then draws the render objects in the order SortROs gave them. The counts must be
 * fixed before the buffers are created, since they set both buffer sizes and loop limits.
 */
#include "world/WE_Stars.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "camera/CE_Camera.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/VarList.h"
#include "core/VectorLib.h"
#include "models/CM_TreeManager.h"
#include "platform/PL_Files.h"
#include "platform/PL_Random.h"
#include "platform/d3d9/D3DX_Image.h"
#include "render/RE_D3D.h"
#include "render/RE_Materials.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"
#include "render/RE_TextureManager.h"
#include "render/RE_VertexFormats.h"
#include "world/WE_Environment.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
constexpr uint64_t BRU_STARS = 0x0000080000000000;
// Serves as both the length of the sky model's axes and the distance of the big stars' quads.
constexpr float kSkyRadius = 100.0f;
constexpr int32_t kPointStarTechnique = 90;
constexpr int32_t kBigStarTechnique = 61;
constexpr const char* kBigStarTexture = "Stars/skystar";

// Depth test, lighting and depth writes off, clipping on: the sky is drawn
// behind everything and writes no depth.
void setSkyStates(IRenderStatesInterface* states, bool withRestore) {
  states->AddState(D3DRS_ZENABLE, FALSE, "");
  states->AddState(D3DRS_LIGHTING, FALSE, "");
  states->AddState(D3DRS_ZWRITEENABLE, FALSE, "");
  states->AddState(D3DRS_CLIPPING, TRUE, "");
  states->AddState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, "");
  // Only the sky base asks for the restore states.
  if (!withRestore) return;
  states->AddRestoreState(D3DRS_ZENABLE, TRUE, "");
  states->AddRestoreState(D3DRS_ZWRITEENABLE, TRUE, "");
}

IRenderStatesInterface* statesOf(TRenderObject* ro) {
  IRenderStatesInterface* states = nullptr;
  ro->GetRenderStates(states);
  return states;
}

// Keeps the directions of the three axes, gives each the same length and drops the position. An
// axis (3, 0, 4) with length 100 becomes (60, 0, 80); a zero axis stays zero instead of being
// divided by its length.
D3DXMATRIX axesScaledTo(const D3DMATRIX& source, float length) {
  D3DXMATRIX m = source;
  for (int row = 0; row < 3; ++row) {
    const float axis = std::sqrt(m.m[row][0] * m.m[row][0] + m.m[row][1] * m.m[row][1] + m.m[row][2] * m.m[row][2]);
    for (int column = 0; column < 3; ++column) m.m[row][column] = axis > 0 ? m.m[row][column] / axis * length : 0;
  }
  m._41 = m._42 = m._43 = 0;
  return m;
}

// The Lua text wins, and the INI variable is read only when that text is empty. A negative count
// is reported and becomes 1.
int32_t starCount(const std::string& luaText, const char* iniName, const std::string& context) {
  int32_t count = 0;
  if (!luaText.empty())
    count = zks2i(luaText, context);
  else if (gIniVars && gIniVars->Exists(iniName))
    count = gIniVars->GetInt(iniName);
  if (count < 0) {
    ReportError(context + ": " + std::to_string(count) + " is no star count", "mhl");
    return 1;
  }
  return std::max(count, 1);  // none would leave an empty buffer: one star at least
}

// "_alpha" goes before the extension: "Textures/sky.bmp" -> "Textures/sky_alpha".
std::string densityMapStem(const std::string& baseName) {
  // The last four characters are taken as the extension, whatever they are; a shorter name has
  // none to cut off.
  if (baseName.size() < 4) return baseName + "_alpha";
  return baseName.substr(0, baseName.size() - 4) + "_alpha";
}

}  // namespace

void TStarsClass::Setup(TBaseRenderUnit* parent) {
  TBaseRenderUnit::Setup(parent);
  _Set(BRU_OPAQUE | BRU_STARS);
  roStars_ = roBigStars_ = roBase_ = roSkytops_ = roStar_ = nullptr;
  maxStars_ = maxBigStars_ = 1;
  placedStars_ = placedBigStars_ = 0;
}

void TStarsClass::Free() {
  // The sky model's objects belong to the model cache; the star fields are ours.
  if (roStars_) roStars_->Release();
  if (roBigStars_) roBigStars_->Release();
  roStars_ = roBigStars_ = roBase_ = roSkytops_ = roStar_ = nullptr;
  TBaseRenderUnit::Free();
}

// Missing settings or a missing geometry object are reported and end the build early, still with
// true. The sort values fix the drawing order from back to front: base 0, "skytops" 0.1, "STAR_"
// objects 0.11, points 0.2, big stars 0.3.
bool TStarsClass::Build(CMTreeClass* tree, IEnvironment* environment, uint32_t seed) {
  TEnvironmentSet* set = nullptr;
  if (auto* unit = dynamic_cast<TEnvironmentClass*>(environment))
    set = &unit->Set();
  else
    WE_GetEnvironmentSet(set);
  if (!set) {
    ReportError("TStarsClass.Build: not RE_GetEnvironmentSet(pEnv)", "mhl");
    return true;
  }
  const std::string sky = "mesh[" + LuaQuote(set->SkyLuaName) + "]";
  // Filled with the file name of the base's texture, from which the density map's name is derived.
  std::string densityBase;
  if (!set->SkyLuaName.empty()) {
    const std::string skyFile = script_GetString(sky + ".path") + "/" + script_GetString(sky + ".name");
    GeomObjStruct* placing = nullptr;
    if (!tree->GetGeomobject(set->SkyGeomobjName, placing)) {
      ReportError("TStarsClass.Build: not _cmtree.GetGeomobject(penv.SkyGeomobjName,pgeomobj): " + set->SkyGeomobjName,
                  "mhl");
      return true;
    }
    CMTreeClass* skyTree = gCMTreeManager->GetCMTree(skyFile);
    roBase_ = skyTree->CreateRO("base", 0, 0);
    roBase_->sortValue = 0.0f;
    AddRO(roBase_);
    IZkTexture* texture = nullptr;
    if (ROMaterialClass* subset = roBase_->GetMaterial(0)) subset->GetTexture(0, texture);
    if (texture) texture->GetFileName(densityBase);
    // The placing lends only its orientation, so the sky's size does not depend on the
    // environment's tree.
    SetMatrix(axesScaledTo(placing->matrix, kSkyRadius));
    IRenderStatesInterface* states = statesOf(roBase_);
    states->RemoveUnnamedStates();
    setSkyStates(states, true);
    WE_LoadObjectFog(roBase_, set->SkyLuaName, "GlobalSkyFog");
    GeomObjStruct* object = nullptr;
    // This object is optional, and a sky without it is built in the same way.
    if (skyTree->GetGeomobject("skytops", object)) {
      roSkytops_ = skyTree->CreateRO("skytops", 0, 0);
      roSkytops_->sortValue = 0.1f;
      AddRO(roSkytops_);
      IRenderStatesInterface* topStates = statesOf(roSkytops_);
      topStates->RemoveUnnamedStates();
      setSkyStates(topStates, false);
      WE_LoadObjectFog(roSkytops_, set->SkyLuaName, "GlobalSkyFog");
    }
    for (GeomObjStruct& star : skyTree->geomObjects) {
      std::string upper = star.names.name;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      // The match ignores case and position. Several objects may match: each one is added to the
      // unit, and roStar_ ends up at the last.
      if (upper.find("STAR_") == std::string::npos) continue;
      roStar_ = skyTree->CreateRO(star.names.name, 0, 0);
      roStar_->sortValue = 0.11f;
      AddRO(roStar_);
      IRenderStatesInterface* starStates = statesOf(roStar_);
      starStates->RemoveUnnamedStates();
      setSkyStates(starStates, false);
    }
  }
  SetSortOrder(0.1f);
  SetName("stars");
  const std::string stars = sky + ".Stars";
  const std::string length = script_GetString("length(" + stars + ")");
  // A missing or empty star table leaves the sky without generated fields, as does a "disable" of
  // exactly "1".
  if (!set->SkyLuaName.empty() && !length.empty() && length != "0") {
    if (script_GetString(stars + ".disable") != "1") {
      maxStars_ = starCount(script_GetString(stars + ".maxstars"), "maxstars", "TStarsClass.Build: maxstars");
      maxBigStars_ =
          starCount(script_GetString(stars + ".maxbigstars"), "maxbigstars", "TStarsClass.Build: maxbigstars");
      // The buffer is made for the largest count; GenerateStars later lowers the primitive count
      // to the stars it placed.
      roStars_ = CreateRO(D3DPOOL_MANAGED, 0, static_cast<uint32_t>(maxStars_), RO_POINTLIST);
      roStars_->SetName("ROStars");
      IRenderStatesInterface* pointStates = statesOf(roStars_);
      setSkyStates(pointStates, false);
      pointStates->AddRestoreState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1, "");
      roStars_->GetMaterial(0)->SetTexturingTechnique(kPointStarTechnique);
      roStars_->GetMaterial(0)->SetPrimitiveCount(static_cast<uint32_t>(maxStars_));
      roStars_->sortValue = 0.2f;
      roBigStars_ = CreateRO(D3DPOOL_MANAGED, 0, static_cast<uint32_t>(maxBigStars_), RO_QUADLIST);
      roBigStars_->SetName("ROBigStars");
      IRenderStatesInterface* bigStates = statesOf(roBigStars_);
      bigStates->AddRestoreState(D3DRS_ZENABLE, FALSE, "");
      bigStates->AddState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL, "");
      roBigStars_->GetMaterial(0)->SetTexturingTechnique(kBigStarTechnique);
      IZkTexture* starTexture = nullptr;
      if (gTextureManager) gTextureManager->LoadTexture(kBigStarTexture, D3DFMT_A8R8G8B8, starTexture, true);
      roBigStars_->GetMaterial(0)->SetTexture(0, starTexture);
      roBigStars_->sortValue = 0.3f;
      GenerateStars(seed, densityBase);
    }
  }
  SortROs();
  return true;
}

// Gives a function that returns the share of draws to accept in a direction, from 0 to about 1. A
// map that is missing or cannot be decoded gives 1 everywhere, so direction then plays no part.
TStarsClass::DensityFunction TStarsClass::LoadDensityMap(const std::string& baseName) {
  const std::string stem = densityMapStem(baseName);
  const std::string extension = baseName.size() >= 4 ? baseName.substr(baseName.size() - 4) : std::string();
  std::string bytes;
  bool found = false;
  // The base texture's own extension is tried first. Upper-case forms are listed too, since file
  // names may be case-sensitive.
  for (const std::string& candidate : {stem + extension, stem + ".bmp", stem + ".jpg", stem + ".dds", stem + ".png",
                                       stem + ".tga", stem + ".BMP", stem + ".JPG", stem + ".DDS"})
    if (platform::FileExists(candidate) && platform::ReadWholeFile(candidate, bytes)) {
      found = true;
      break;
    }
  if (!found) return [](const D3DVECTOR&) { return 1.0f; };
  d3dx::DecodedFile decoded;
  std::string error;
  if (!d3dx::DecodeImageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), decoded, error) ||
      decoded.levels.empty() || decoded.levels[0].width == 0 || decoded.levels[0].height == 0) {
    ReportError("TStarsClass.Build: density map " + stem + ": " + error, "l");
    return [](const D3DVECTOR&) { return 1.0f; };
  }
  // The returned function shares ownership of the image, which therefore outlives this call.
  auto image = std::make_shared<d3dx::Image>(std::move(decoded.levels[0]));
  return [image](const D3DVECTOR& d) {
    const D3DVECTOR swapped{d.x, d.z, d.y};
    float azimuth = 0, elevation = 0;
    Vec3ToAzimuthElevation(swapped, &azimuth, &elevation);
    // The map is shifted by a quarter turn and wrapped: azimuth 0 becomes three quarters of a
    // turn, which is column 768 in an image 1025 wide.
    azimuth -= kPi / 2;
    if (azimuth < 0)
      azimuth += kTwoPi;
    else if (azimuth > kTwoPi)
      azimuth -= kTwoPi;
    // Elevation 0 falls on the middle row. Dividing by 0.7 stretches the map, so its edges are
    // reached at about 63 degrees; beyond that it wraps, and 1.2 becomes 3.285 and then 0.143.
    elevation = elevation / 0.7f + kPi / 2;
    if (elevation < 0)
      elevation += kPi;
    else if (elevation > kPi)
      elevation -= kPi;
    const float lastColumn = static_cast<float>(image->width - 1), lastRow = static_cast<float>(image->height - 1);
    const int64_t column = std::clamp<int64_t>(std::lround(lastColumn * azimuth / kTwoPi), 0, image->width - 1);
    // Row 0 is the top of the image, so the height is subtracted from the last row.
    const int64_t row = std::clamp<int64_t>(std::lround(lastRow - lastRow * elevation / kPi), 0, image->height - 1);
    const uint32_t pixel = image->argb[static_cast<size_t>(row) * image->width + static_cast<size_t>(column)];
    // The mean of red, green and blue, with alpha ignored: a grey of 128 gives about 0.5.
    const float sum = static_cast<float>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF));
    return sum / 255.0f * 0.3333333f;
  };
}

void TStarsClass::GenerateStars(uint32_t seed, const std::string& baseName) {
  // A seed other than 0 repeats the random sequence. Adding, removing or moving a Random call
  // below changes the stars that follow it for the same seed.
  if (seed == 0)
    Randomize();
  else
    SetRandomSeed(seed);
  const DensityFunction density = LoadDensityMap(baseName);
  const D3DXMATRIX baseMatrix = roBase_ ? roBase_->localMatrix : D3DXMATRIX(IdentityMatrix);
  placedStars_ = placedBigStars_ = 0;
  // Set when one star finds no place within kMaxStarDraws draws. It ends the field, so a black map
  // cannot keep the loop running for ever.
  bool bounded = false;

  void* data = nullptr;
  if (roStars_ && SUCCEEDED(roStars_->LockVertices(data, 0, static_cast<uint32_t>(maxStars_), 0)) && data) {
    auto* vertices = static_cast<TColorTex2Vertex*>(data);
    // Lives outside the loops because a draw of 16 or 17 matches no branch and keeps the class of
    // the draw before.
    int32_t starClass = 2;
    while (placedStars_ < maxStars_ && !bounded) {
      bool placed = false;
      for (int32_t draw = 0; draw < kMaxStarDraws && !placed; ++draw) {
        const int32_t r = Random(21);
        if (r == 20)
          starClass = 0;
        else if (r == 18 || r == 19)
          starClass = 1;
        else if (r < 16)
          starClass = 2;
        const D3DXVECTOR3 p(0.5f - static_cast<float>(Random()), 0.5f - static_cast<float>(Random()),
                            0.5f - static_cast<float>(Random()));
        // Rejection by chance: where the density is 0.25, about one draw in four is kept.
        if (static_cast<float>(Random()) >= density(p)) continue;
        // The ranges are 205 to 254, 100 to 199 and 20 to 99, from the rarest class to the
        // commonest.
        const int32_t brightness = starClass == 0   ? 205 + Random(50)
                                   : starClass == 1 ? 100 + Random(100)
                                                    : 20 + Random(80);
        D3DXVECTOR3 position;
        D3DXVec3TransformCoord(&position, &p, &baseMatrix);
        // Brightness goes into alpha over plain white: 205 gives 0xCDFFFFFF.
        vertices[placedStars_++] = {
            position.x, position.y, position.z, static_cast<D3DCOLOR>(brightness) << 24 | 0xFFFFFF, 0, 0, 0, 0};
        placed = true;
      }
      bounded = !placed;
    }
    roStars_->UnlockVertices();
    // One point is one primitive, so the unfilled end of the buffer is not drawn.
    roStars_->GetMaterial(0)->SetPrimitiveCount(static_cast<uint32_t>(placedStars_));
  }

  // Both are reset, because the first field may have left a pointer or a stop behind.
  data = nullptr;
  bounded = false;
  if (roBigStars_ && SUCCEEDED(roBigStars_->LockVertices(data, 0, static_cast<uint32_t>(6 * maxBigStars_), 0)) &&
      data) {
    auto* vertices = static_cast<TColorTex2Vertex*>(data);
    while (placedBigStars_ < maxBigStars_ && !bounded) {
      bool placed = false;
      for (int32_t draw = 0; draw < kMaxStarDraws && !placed; ++draw) {
        const bool bright = Random(21) == 20;
        const int32_t brightness = bright ? 150 + Random(100) : 50 + Random(100);
        // Half the quad's side grows with brightness: 150 gives 0.888 * 0.6825, about 0.61 at a
        // distance of 100.
        const float s = (static_cast<float>(brightness) / 255.0f + 0.3f) * 1.3f * 0.75f * 0.7f;
        // Scaled up and capped at a full byte: 150 becomes 180, while 249 would be 299 and becomes
        // 255.
        const D3DCOLOR c = static_cast<D3DCOLOR>(std::min<long>(255, std::lround(brightness * 1.2)));
        const D3DCOLOR colour = c << 16 | c << 8 | c;
        D3DXMATRIX rx, ry, rz;
        D3DXMatrixRotationZ(&rz, static_cast<float>(Random()) * kTwoPi);
        D3DXMatrixRotationY(&ry, static_cast<float>(Random()) * kTwoPi);
        D3DXMatrixRotationX(&rx, static_cast<float>(Random()) * kTwoPi);
        const D3DXMATRIX rotation = rz * ry * rx;
        D3DVECTOR direction;
        // The density is asked in the direction of the quad's (-s, -s) corner, with the random
        // rotation but without the base matrix.
        Vec3TransformByRows({-s, -s, kSkyRadius}, rotation, direction);
        Vec3Normalize(direction);
        if (static_cast<float>(Random()) >= density(direction)) continue;
        const D3DXMATRIX placing = baseMatrix * rotation;
        // Two triangles of x, y, u and v; the second repeats two corners of the first.
        const float corners[6][4] = {{-s, -s, 0, 0}, {-s, s, 0, 1}, {s, -s, 1, 0},
                                     {s, -s, 1, 0},  {-s, s, 0, 1}, {s, s, 1, 1}};
        // Taken by reference, since the vertex index comes from the corner's address within the
        // array: the third star fills vertices 12 to 17.
        for (const auto& corner : corners) {
          D3DVECTOR position;
          Vec3TransformByRows({corner[0], corner[1], kSkyRadius}, placing, position);
          vertices[6 * placedBigStars_ + (&corner - corners)] = {position.x, position.y, position.z, colour,
                                                                 corner[2],  corner[3],  0,          0};
        }
        ++placedBigStars_;
        placed = true;
      }
      bounded = !placed;
    }
    roBigStars_->UnlockVertices();
    // Each big star is two triangles.
    roBigStars_->GetMaterial(0)->SetPrimitiveCount(static_cast<uint32_t>(2 * placedBigStars_));
  }
  if (placedStars_ < maxStars_ || placedBigStars_ < maxBigStars_)
    WriteLog("TStarsClass.Build: the density map " + densityMapStem(baseName) + " took " +
             std::to_string(placedStars_) + " of " + std::to_string(maxStars_) + " stars and " +
             std::to_string(placedBigStars_) + " of " + std::to_string(maxBigStars_) + " big stars");
}

void TStarsClass::RenderSelf() {
  if (gD3DDevice) gD3DDevice->SetTransform(D3DTS_WORLD, &WorldMatrix());
  if (auto* camera = dynamic_cast<CameraClass*>(GetCamera()))
    camera->SetDeviceTransforms(true, nullptr, nullptr, kViewportNearPlane, kViewportFarPlane);
  SetRenderStates();
  // An invisible sky still sets the transforms and states above, but draws nothing.
  if (!_Is(BRU_VISIBLE) || !ROList()) return;
  for (TRenderObject* ro : *ROList())
    if (ro) ro->Render();
}
