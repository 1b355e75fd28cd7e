// The talking head's makers: "commander", a face whose mouth opens (the
// morph target "base_open"), two eyes, a headset, a background and a light,
// and its ".cma": the mouth's weights over a second and two cameras framing
// the face. Kept in this header so the tool, the tests and the benchmark
// build the same head.
#pragma once

#include <bit>
#include <cmath>
#include <string>

#include "tools/cmtool/CMT_Models.h"

namespace cmtool {

// A face of (cells + 1)^2 vertices in the XZ plane, facing -Y, 2 units
// across; with `open` the lower middle rows drop: the open mouth.
inline GeomObjStruct MakeHeadFace(const std::string& name, int cells, bool open) {
  GeomObjStruct face = MakeObject(name);
  const int side = cells + 1;
  for (int row = 0; row < side; ++row)
    for (int column = 0; column < side; ++column) {
      const float u = static_cast<float>(column) / static_cast<float>(cells);
      const float v = static_cast<float>(row) / static_cast<float>(cells);
      float z = 1.0f - 2.0f * v;
      const bool mouth = v > 0.6f && v < 0.9f && u > 0.3f && u < 0.7f;
      if (open && mouth) z -= 0.3f;
      face.vertices.push_back({{2.0f * u - 1.0f, 0.0f, z}, {0, -1, 0}, u, v});
    }
  for (int row = 0; row < cells; ++row)
    for (int column = 0; column < cells; ++column) {
      const auto at = [side](int r, int c) { return static_cast<uint32_t>(r * side + c); };
      face.indices.insert(face.indices.end(), {at(row, column), at(row + 1, column), at(row + 1, column + 1)});
      face.indices.insert(face.indices.end(), {at(row, column), at(row + 1, column + 1), at(row, column + 1)});
    }
  FitBox(face);
  face.materials.emplace();
  face.materials->push_back(MakeMaterial("hull", "textures/hull.dds", face.indices));
  return face;
}

inline GeomObjStruct MakeHeadBox(const std::string& name, D3DVECTOR low, D3DVECTOR high, const char* material) {
  GeomObjStruct box = MakeObject(name);
  AddBox(box, low, high);
  FitBox(box);
  box.materials.emplace();
  box.materials->push_back(MakeMaterial(material, "textures/metal.dds", box.indices));
  return box;
}

inline void MakeHead(CMTreeClass& tree, int cells = 8) {
  tree.sceneName = "commander";
  tree.sceneColor = 0x00303040;
  tree.geomObjects.push_back(MakeHeadFace("base", cells, false));
  tree.geomObjects.push_back(MakeHeadFace("base_open", cells, true));
  tree.geomObjects.push_back(MakeHeadBox("eye1", {-0.5f, -0.1f, 0.3f}, {-0.3f, 0.0f, 0.5f}, "canopy"));
  tree.geomObjects.push_back(MakeHeadBox("eye2", {0.3f, -0.1f, 0.3f}, {0.5f, 0.0f, 0.5f}, "canopy"));
  tree.geomObjects.push_back(MakeHeadBox("HEADSET_mic", {0.8f, -0.2f, -0.6f}, {1.0f, 0.0f, 0.6f}, "metal"));
  tree.geomObjects.push_back(MakeHeadBox("background", {-3.0f, 1.0f, -3.0f}, {3.0f, 1.1f, 3.0f}, "metal"));
  tree.lights.push_back({{"key_light", "", ""}, {0, -4, 2}, 0, {1, 1, 1, 1}, {}});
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
