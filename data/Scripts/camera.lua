-- The game camera's scripted flights: the intro track and cut-scene shots,
-- both played by the camera player "cameraPlayer".

camera = camera or {}

-- The game camera's view behind the player's ship: the distance behind, the
-- height above and how far it swings out on turns. The demo's fighter is
-- eight units across: from 20 units behind it spans a fifth of the screen.
camera.alignView = { behind = 20, above = 5, lag = 3 }

-- Run by the engine when a cut-scene shot ends: the shot lets the camera go
-- and the function given to camera.CutScene (if any) runs once.
function camera.callback()
  camera.shotsDone = (camera.shotsDone or 0) + 1
  engine_Execute("cameraPlayer.endTasks")
  local onDone = camera.onDone
  camera.onDone = nil
  if onDone ~= nil then
    onDone()
  end
end

-- Flies the intro's two tracks, loaded from the player's saved form the
-- first time. A replay only plays them again: loading the file once more
-- would also hand its values to the keys a cut-scene left in "doTask",
-- which the file does not hold.
function camera.PlayIntro()
  if engine_IsVar("cameraPlayer.tracks.intro1") == 0 then
    engine_Execute("cameraPlayer", "load", "data/cameras/intro.lua")
  end
  engine_Execute("cameraPlayer", "play")
end

local TASK = "cameraPlayer.doTask"

-- A cut-scene's usual swing: from behind-left to front-left of its object.
camera.shotView = { from = { -1, 0.6, 0.4 }, to = { 0.6, 1, 0.3 }, fromDist = 4, toDist = 3 }

-- A key of the shot: made as a text parameter the first time, then set.
local function setKey(key, value)
  if engine_IsVar(TASK .. "." .. key) == 0 then
    engine_AddVar(TASK, key, "TGameObjectStringParam")
  end
  engine_SetVar(TASK .. "." .. key, tostring(value))
end

local function setVector(key, x, y, z)
  if engine_IsVar(TASK .. "." .. key) == 0 then
    engine_AddVar(TASK, key, "TGameObjectVectorParam")
  end
  engine_SetVar(TASK .. "." .. key .. ".x", tostring(x))
  engine_SetVar(TASK .. "." .. key .. ".y", tostring(y))
  engine_SetVar(TASK .. "." .. key .. ".z", tostring(z))
end

-- A shot of `seconds` that keeps the object of "obj" named `name` in the
-- middle of the screen while the camera swings round it from behind-left
-- to front-left; `onDone` runs when the shot ends. A ship that is gone,
-- destroyed or not built yet gets no shot (a shot on an object without its
-- unit is fatal): false, and the camera keeps what it does. `view`, if
-- given, swings the camera from view.from to view.to instead (directions in
-- the object's axes, distances view.fromDist and view.toDist in its radii).
function camera.CutScene(name, seconds, onDone, view)
  local path = "obj." .. tostring(name)
  if name == nil or engine_IsVar(path) ~= 1 or engine_IsVar(path .. ".hex") ~= 1
      or engine_GetVar(path .. ".hex") == "0" or engine_GetVar(path .. ".hex") == ""
      or (engine_IsVar(path .. ".isDestroyed") == 1 and engine_GetVar(path .. ".isDestroyed") ~= "0") then
    log("camera.CutScene: no shot on " .. tostring(name) .. ", it is gone")
    return false
  end
  camera.onDone = onDone
  camera.subject = name
  setKey("cinematic_type", "far_near_lock")
  setKey("far_basis", "auto")
  setKey("velocity", 0)
  setKey("far_angle", 0)
  setKey("far_from", 0)
  setKey("far_to", 0)
  setKey("near_basis", "auto")
  view = view or camera.shotView
  setVector("near_from", unpack(view.from))
  setVector("near_to", unpack(view.to))
  setKey("near_from_dist", view.fromDist)
  setKey("near_to_dist", view.toDist)
  setKey("far_obj", name)
  if engine_IsVar(TASK .. ".near_objs") == 1 then
    engine_DelVar(TASK .. ".near_objs")
  end
  engine_AddVar(TASK, "near_objs", "TBaseGameObjectList")
  engine_AddVar(TASK .. ".near_objs", "first", "TGameObjectStringParam")
  engine_SetVar(TASK .. ".near_objs.first", name)
  setKey("animation_time", seconds)
  engine_Execute("cameraPlayer.startTask")
  return true
end
