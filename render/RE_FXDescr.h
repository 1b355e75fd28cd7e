// Effect description record: what a spawner tells a new effect about where
// it goes, what it follows and how it looks. A spawner starts from a zero
// record ({}), fills the fields of the effect class it spawns, and each class
// reads only its own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/PL_D3DTypes.h"

class TBaseRenderUnit;
class IDynamicTargetPosition;
class IEngineObject;

struct FXDescrStruct {
  std::string LaserFromHelper;  // helper on the laser's source (may be empty)
  std::string LaserToHelper;
  TBaseRenderUnit* LaserObjFromBRU = nullptr;
  TBaseRenderUnit* LaserObjToBRU = nullptr;
  D3DVECTOR PortalPosition{};
  D3DMATRIX PortalMatrix{};
  D3DVECTOR BurstPosition{};                  // written by the burst: its carrier's position
  TBaseRenderUnit* BurstTargetBRU = nullptr;  // nil: BurstInitiator
  std::string BurstTargetHelper;              // empty: the unit itself
  IDynamicTargetPosition* BurstInitiator = nullptr;
  D3DVECTOR ParticlePosition{};
  TBaseRenderUnit* ShieldBRU = nullptr;
  TBaseRenderUnit* ShieldBRUSpawner = nullptr;
  TBaseRenderUnit* SoundTargetBRU = nullptr;
  IDynamicTargetPosition* SoundCarrier = nullptr;  // takes precedence over SoundTargetBRU
  TBaseRenderUnit* JetBRU = nullptr;               // the nozzle a jet follows
  TBaseRenderUnit* GlowTargetBRU = nullptr;
  IEngineObject* GlowColorSource = nullptr;
  TBaseRenderUnit* SphereBRU = nullptr;
  float SphereRadius = 0;
  uint32_t SphereColor = 0;  // ARGB
  float SphereOpacity = 0;
  D3DVECTOR SmokePosition{};                  // written by the smoke: its carrier's position
  TBaseRenderUnit* SmokeTargetBRU = nullptr;  // nil: SmokeCarrier
  std::string SmokeTargetHelper;
  IDynamicTargetPosition* SmokeCarrier = nullptr;
  TBaseRenderUnit* MeshTargetBRU = nullptr;
  TBaseRenderUnit* MeshDestBRU = nullptr;  // non-nil: a directed mesh aims at it
  std::string MeshTargetHelper;
  uint8_t MeshDirected = 0;
};
