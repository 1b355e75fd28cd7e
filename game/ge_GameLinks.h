// What the scene objects ask of the world, flight, camera, player, HUD and
// interface: one call each, installed by its owner at start-up. A call that
// nothing has installed is skipped, with one log line per call.
#pragma once

#include <functional>
#include <string>

#include "platform/PL_D3DTypes.h"

class IPlayerShipRegime;
class TBaseGameObject;
class TBaseRenderUnit;
class TGameObject;

struct GameLinks {
  // World: builds and places the object's render unit; adds a planet-like body.
  std::function<void(TGameObject* object)> engine_AddObj;
  std::function<void(TGameObject* object)> AddGameObjectToEnvironment;
  // Flight: the physics unit of a render unit.
  std::function<void(TBaseRenderUnit* unit)> SetNPCEventSink;  // clears the autopilot's event sink
  std::function<void(TGameObject* object, bool glow)> SetEnginesAlwaysGlow;
  std::function<float(TGameObject* object)> GetMaxSpeed;
  // False when the physics unit has no player component.
  std::function<bool(TGameObject* object, float speed, float accelerationTime, float decelerationTime)>
      StartAfterburner;
  std::function<void(TGameObject* object)> EndAfterburner;
  std::function<bool(TGameObject* object, D3DVECTOR& point)> GetCollisionPoint;
  // Camera.
  std::function<void(bool fading, float time, float amplitude, float frequency)> StartQuake;
  // Player.
  std::function<TGameObject*()> PlayerShip;
  std::function<TBaseGameObject*()> SelectedObject;
  std::function<int()> PlayerSelfShipControl;
  std::function<IPlayerShipRegime*()> PlayerShipRegime;
  std::function<float()> PlayerShipForsageOverheat;
  // AI: the ship's AI takes the object as its "defCurObj" and gets the
  // message ("help", "assist"); the player's commands to the wingmen.
  std::function<void(TGameObject* ship, TBaseGameObject* object, const std::string& message)> SendAiMessage;
  // Ship controller: the mouse steering of the player's ship.
  std::function<void()> ApplyMouseControl;
  // Statistics: a named counter goes up or down by delta; a per-name counter
  // ("destroyedEnemyes") goes up for the name.
  std::function<void(const std::string& counter, int delta)> CountStatistic;
  std::function<void(const std::string& counter, const std::string& name)> CountByName;
  // HUD.
  std::function<void(TGameObject* object)> ShowKillMessage;
  // Interface.
  std::function<void()> UpdateLoadingBar;
  // The tactical map shows the subsystem's image: offsets, angle in degrees
  // and the map's scale factor (1 / the minimap's "scale").
  std::function<void(const std::string& image, int32_t dx, int32_t dy, float angle, float scale)> SetMinimap;
  std::function<void(const std::string& mesh, const std::string& viewport, const std::string& kind)> PreloadMesh;
};
extern GameLinks gGameLinks;

// Writes "gGameLinks.<name>: not installed, step skipped" to the log the
// first time a call finds its link missing; answers whether it is there.
template <typename Link>
bool GameLinkInstalled(const Link& link, const char* name);
void ReportMissingGameLink(const char* name);

template <typename Link>
bool GameLinkInstalled(const Link& link, const char* name) {
  if (link) return true;
  ReportMissingGameLink(name);
  return false;
}
