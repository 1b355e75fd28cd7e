// The record of one bounding sphere, shared by rendering, collision and
// physics: filled from the model file, its world fields by the owning unit.
#pragma once

#include <string>

#include "core/VectorLib.h"

struct BoundingSphereStruct {
  std::string name;  // CM name
  std::string secondName;
  std::string chunkName;
  D3DXVECTOR3 centre{0.0f, 0.0f, 0.0f};       // in the owner's model space
  D3DXVECTOR3 worldCentre{0.0f, 0.0f, 0.0f};  // centre by the owner's world matrix
  float radius = 0.0f;
  float worldRadius = 0.0f;            // radius × the largest axis scale of the world matrix
  float physicsRadius = 0.0f;          // 0 until the owner derives it from its physics unit
  D3DXMATRIX matrix = IdentityMatrix;  // placement from the model file
};
