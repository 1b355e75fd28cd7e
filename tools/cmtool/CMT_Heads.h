// The talking head's makers: "commander", a face whose mouth opens (the
// morph target "base_open"), two eyes, a headset, a background and a light,
// and its ".cma": the mouth's weights over a second and two cameras framing
// the face. Kept in this header so the tool, the tests and the benchmark
// build the same head.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "tools/cmtool/CMT_Models.h"

namespace cmtool {

// A face of (cells + 1)^2 vertices: a grid drawn into the oval of a head
// 1.6 units wide and 2.2 high and bent round its front, facing -Y, with a
// brow, eye sockets, a nose, cheeks, lips and a chin. With `open` the jaw
// below the lips drops and the lips part: the open mouth. The face
// texture's features lie where its painter puts them for the same x, z.
inline float HeadDepth(float x, float z) {  // how far the face stands out towards -Y at (x, z)
  const auto bump = [](float dx, float dz, float rx, float rz) {
    const float d = dx * dx / (rx * rx) + dz * dz / (rz * rz);
    return d < 1.0f ? (1.0f - d) * (1.0f - d) : 0.0f;
  };
  const float shell = 1.0f - (x * x) / (0.8f * 0.8f) - (z * z) / (1.12f * 1.12f);
  float depth = 0.75f * std::sqrt(std::max(0.0f, shell));
  const float jaw = z < -0.35f ? (z + 0.35f) * (z + 0.35f) * 0.9f * std::fabs(x) : 0.0f;  // a narrowing chin
  depth -= jaw;
  depth += 0.17f * bump(x, z - 0.02f, 0.16f, 0.34f);                    // the nose
  depth += 0.08f * bump(x, z - 0.38f, 0.55f, 0.1f);                     // the brow
  depth -= 0.1f * bump(std::fabs(x) - 0.3f, z - 0.24f, 0.18f, 0.12f);   // the eye sockets
  depth += 0.05f * bump(std::fabs(x) - 0.36f, z + 0.12f, 0.22f, 0.2f);  // the cheeks
  depth += 0.05f * bump(x, z + 0.4f, 0.2f, 0.07f);                      // the lips
  depth += 0.05f * bump(x, z + 0.72f, 0.2f, 0.12f);                     // the chin
  return depth;
}

inline GeomObjStruct MakeHeadFace(const std::string& name, int cells, bool open) {
  GeomObjStruct face = MakeObject(name);
  const int side = cells + 1;
  // The grid's square is drawn into the face's oval (x / 0.8, z / 1.12 within
  // the unit circle), so no corner of it stands beside the head.
  const auto onFace = [](float u, float v) {
    const float s = 2.0f * u - 1.0f, t = 1.0f - 2.0f * v;
    return std::pair{0.8f * s * std::sqrt(std::max(0.0f, 1.0f - t * t / 2)),
                     1.12f * t * std::sqrt(std::max(0.0f, 1.0f - s * s / 2))};
  };
  const auto place = [open, &onFace](float u, float v) {
    const auto [x, z] = onFace(u, v);
    D3DVECTOR p{x, -HeadDepth(x, z), z};
    // The jaw hangs below the lips' line and drops with the open mouth.
    if (open && z < -0.4f && std::fabs(x) < 0.55f) {
      const float weight = std::min(1.0f, (-0.4f - z) / 0.08f) * (1.0f - std::fabs(x) / 0.55f);
      p.z -= 0.22f * weight;
      p.y += 0.04f * weight;
    }
    return p;
  };
  for (int row = 0; row < side; ++row)
    for (int column = 0; column < side; ++column) {
      const float u = static_cast<float>(column) / static_cast<float>(cells);
      const float v = static_cast<float>(row) / static_cast<float>(cells);
      const D3DVECTOR p = place(u, v);
      // The normal from the neighbouring points of the surface.
      const float du = 0.5f / static_cast<float>(cells);
      const D3DVECTOR a = place(u + du, v), b = place(u - du, v), c = place(u, v + du), d = place(u, v - du);
      const D3DVECTOR across{a.x - b.x, a.y - b.y, a.z - b.z}, down{c.x - d.x, c.y - d.y, c.z - d.z};
      D3DVECTOR n{across.y * down.z - across.z * down.y, across.z * down.x - across.x * down.z,
                  across.x * down.y - across.y * down.x};
      const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
      n = length > 0 ? D3DVECTOR{n.x / length, n.y / length, n.z / length} : D3DVECTOR{0, -1, 0};
      if (n.y > 0) n = {-n.x, -n.y, -n.z};
      // The texture where the shut face's point lies on it; a model's v runs
      // up the image.
      const auto [x, z] = onFace(u, v);
      face.vertices.push_back({p, n, (x / 0.8f + 1.0f) / 2, (z / 1.12f + 1.0f) / 2});
    }
  for (int row = 0; row < cells; ++row)
    for (int column = 0; column < cells; ++column) {
      const auto at = [side](int r, int c) { return static_cast<uint32_t>(r * side + c); };
      face.indices.insert(face.indices.end(), {at(row, column), at(row + 1, column), at(row + 1, column + 1)});
      face.indices.insert(face.indices.end(), {at(row, column), at(row + 1, column + 1), at(row, column + 1)});
    }
  FitBox(face);
  face.materials.emplace();
  face.materials->push_back(MakeMaterial("skin", "textures/face.dds", face.indices));
  return face;
}

inline void FinishHeadPart(GeomObjStruct& part, const char* material, const char* texture) {
  FitBox(part);
  part.materials.emplace();
  part.materials->push_back(MakeMaterial(material, texture, part.indices));
}

// The head's still parts ride as "HEADSET_" parts, which the talking head
// draws with it: the hair and the back of the head, the headset's band, ear
// cup and microphone.
inline void MakeHead(CMTreeClass& tree, int cells = 32) {
  tree.sceneName = "commander";
  tree.sceneColor = 0x00605868;  // a soft fill: the far side of the nose stays skin
  tree.geomObjects.push_back(MakeHeadFace("base", cells, false));
  tree.geomObjects.push_back(MakeHeadFace("base_open", cells, true));
  for (const auto& [name, x] : {std::pair{"eye1", -0.3f}, std::pair{"eye2", 0.3f}}) {
    GeomObjStruct eye = MakeObject(name);
    const float z = 0.24f;
    AddEllipsoid(eye, {x, -HeadDepth(x, z) + 0.04f, z}, {0.09f, 0.085f, 0.075f}, 8, 12);  // stands out of its socket
    FinishHeadPart(eye, "eye", "textures/eye.dds");
    tree.geomObjects.push_back(std::move(eye));
  }
  GeomObjStruct hair = MakeObject("HEADSET_hair");
  AddEllipsoid(hair, {0, 0.08f, 0.12f}, {0.86f, 0.85f, 1.2f}, 12, 20);
  // Only the crown, the back and the sides: the face shows through in front.
  std::vector<uint32_t> kept;
  for (size_t i = 0; i + 2 < hair.indices.size(); i += 3) {
    const CMVertex &a = hair.vertices[hair.indices[i]], &b = hair.vertices[hair.indices[i + 1]],
                   &c = hair.vertices[hair.indices[i + 2]];
    const float y = (a.position.y + b.position.y + c.position.y) / 3,
                z = (a.position.z + b.position.z + c.position.z) / 3;
    const float x = std::fabs(a.position.x + b.position.x + c.position.x) / 3;
    if (y > -0.15f || z > 0.62f || (x > 0.62f && z > -0.2f))
      kept.insert(kept.end(), {hair.indices[i], hair.indices[i + 1], hair.indices[i + 2]});
  }
  hair.indices = kept;
  FinishHeadPart(hair, "hair", "textures/hair.dds");
  tree.geomObjects.push_back(std::move(hair));
  GeomObjStruct neck = MakeObject("HEADSET_neck");
  AddBand(neck, 0.42f, 0.45f, 16);
  for (CMVertex& vertex : neck.vertices) vertex.position.z -= 1.35f;
  AddEllipsoid(neck, {0, 0.1f, -2.0f}, {1.5f, 0.7f, 0.35f}, 6, 16);  // the shoulders' collar
  FinishHeadPart(neck, "uniform", "textures/uniform.dds");
  tree.geomObjects.push_back(std::move(neck));
  GeomObjStruct headset = MakeObject("HEADSET_mic");
  AddEllipsoid(headset, {0.84f, 0.05f, 0.15f}, {0.08f, 0.2f, 0.24f}, 6, 12);   // the ear cup
  AddBox(headset, {0.82f, -0.62f, -0.38f}, {0.86f, 0.0f, -0.34f});             // the boom
  AddEllipsoid(headset, {0.7f, -0.64f, -0.38f}, {0.08f, 0.06f, 0.05f}, 4, 8);  // the microphone
  AddBox(headset, {-0.05f, -0.02f, 1.12f}, {0.05f, 0.12f, 1.2f});              // the band's top
  FinishHeadPart(headset, "headset", "textures/metal.dds");
  tree.geomObjects.push_back(std::move(headset));
  GeomObjStruct background = MakeObject("background");
  AddBox(background, {-3.0f, 1.0f, -3.0f}, {3.0f, 1.1f, 3.0f});
  FinishHeadPart(background, "comm_screen", "textures/comm_screen.dds");
  tree.geomObjects.push_back(std::move(background));
  tree.lights.push_back({{"key_light", "", ""}, {-2, -4, 2}, 0, {1, 0.95f, 0.9f, 1}, {}});
}

// Weights of the open mouth over 30 frames: shut, open, shut. With
// `cameras` two (or more) cameras: eye at (0, -6, 0) with a 40-degree view,
// target at the origin.
inline void MakeHeadAnimation(CMTreeClass& tree, int cameras = 2) {
  tree.sceneName = "commander";
  tree.animationRoot = CMAnimationRootStruct{{"commander", "", ""}, {0, 0}};
  CMAnimationTrackStruct mouth;
  mouth.names = {"base_open", "", ""};
  mouth.firstFrame = 0;
  mouth.lastFrame = 30;
  for (int frame = 0; frame <= 30; ++frame) {
    CMAnimationKEY key;
    key.matrix = Identity();
    key.colour = {1, 1, 1, 1};
    key.value = std::sin(3.14159265f * static_cast<float>(frame) / 30.0f);
    mouth.AnimationKeys.push_back(key);
  }
  for (const char* name : {"base", "base_open"}) {
    GeomObjStruct weights = MakeObject(name);
    weights.track = mouth;
    weights.track->names = {name, "", ""};
    if (std::string(name) == "base")
      for (CMAnimationKEY& key : weights.track->AnimationKeys) key.value = 1.0f;
    tree.geomObjects.push_back(weights);
  }
  tree.tracks.push_back(mouth);
  for (int i = 0; i < cameras; ++i) {
    CMCameraStruct camera;
    camera.names = {i == 0 ? "cam_eye" : i == 1 ? "cam_target" : "cam_spare" + std::to_string(i), "", ""};
    camera.matrix = Translation(i == 0 ? D3DVECTOR{0, -6, 0} : D3DVECTOR{0, 0, 0});
    camera.words104[3] = std::bit_cast<uint32_t>(40.0f);
    tree.CameraList.push_back(camera);
  }
}

// The demo head "data/models/heads/commander.cm" and its ".cma".
inline void MakeCommander(CMTreeClass& tree) {
  MakeHead(tree);
}
inline void MakeCommanderAnimation(CMTreeClass& tree) {
  MakeHeadAnimation(tree);
}

}  // namespace cmtool
