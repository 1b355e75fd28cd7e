-- The station of the station area and what comes and goes there: its
-- spinning habitat ring, turning radar dish, navigation lamps, two light
-- turrets and guiding beams; a turret platform that guards it; a shuttle that flies from the area's "dock"
-- point to the station's dock, is held there by a tractor beam and flies
-- back; the winged raiders; and the jump gate far out through which the
-- skirmish's new ships arrive. world.Start calls station.Start();
-- skirmish.lua opens the gate through station.OpenGate.

station = station or {}

station.SHUTTLE_WAIT = 8000  -- ms the shuttle stays docked, and waits at the area's dock point
station.DOCK_REACH = 12  -- how near the station's dock (the system's "dock_port") the shuttle docks
-- Where the shuttle slows to its docking speed: at full speed its braking
-- carried it some 250 past the dock, out of the tractor beam.
station.APPROACH_REACH = 300
station.DOCKING_SPEED = "30"
station.DOCK_PORT = "dock_port"  -- the system's helper at the station's dock
station.GATE_HELPER = "gate"  -- the planet system's helper the gate stands at
station.GATE_EXIT = "gate_exit"  -- its helper a ship comes out at, facing out of the gate
station.GATE_SHOT = 5  -- seconds the camera watches a ship come out of the gate
-- The gate shot's swing, in the ship's axes and radii: ahead of it, looking back.
station.GATE_VIEW = { from = { 1, 0.35, 0.3 }, to = { 1, -0.2, 0.4 }, fromDist = 5, toDist = 7 }
station.GATE_OPEN = 3000  -- ms from opening the gate until the arriving ship is placed
station.SHUTTLE_SPEED = "180"  -- its entry's maximum speed
station.PLATFORM_HELPER = "platform_01"  -- the area's helper the turret platform stands at

-- The station: the hub carries the ring, the dish, the lamps, the beams and
-- the turret slots; its model lies in data/models/stations.
mesh["station"].zksubobjects = { "radar_dish" }
mesh["station"].cylinders = {
  { mesh = "station_ring", frequency = "0.03", type = "z", onship_object = "ring_axis" },
}
mesh["station"].rays = { dock_lights = { "mesh:dock_beam01", "mesh:dock_beam02" } }
mesh["station"].flares = {
  { max_point_name = "nav_red", texture = "fx/flare", texture_interface = "", animation = "BLINK",
    phase = "0", dynamic = "0", frequency = "1", size = "30" },
  { max_point_name = "nav_green", texture = "fx/flare", texture_interface = "", animation = "BLINK",
    phase = "3.14", dynamic = "0", frequency = "1", size = "30" },
  { max_point_name = "nav_white", texture = "fx/flare", texture_interface = "", animation = "SINUS",
    phase = "0", dynamic = "0", frequency = "0.5", size = "40" },
}

local ringLamps = {}
for i = 1, 6 do
  table.insert(ringLamps, { max_point_name = "ring_lamp_0" .. i, texture = "fx/flare", texture_interface = "",
                            animation = "STATIC", phase = "0", dynamic = "0", frequency = "1", size = "18" })
end
mesh["station_ring"] = { path = "data/models/stations", name = "station_ring", zksubobjects = {}, flares = ringLamps }

-- The docking collar's guiding beams are ray cannons of their own model.
mesh["dock_beam"] = { path = "data/models/guns", name = "dock_beam", zksubobjects = {} }
gunmodel["dock_beam"] = { mesh = "dock_beam", type = "ray" }

-- The light turret mounts on turret slots; its gun fires the light gun's shot.
gunmodel["turret_light"].type = "turret"
itemproto.station_turret = {
  name = "Station turret", mesh = "turret_light", class = 1, group = "kinetic", bulletType = 2, reload = 0.25,
  charge = { 2000, 2000, -1 }, energyTake = 0, mass = 0, range = 1500,
  gun = itemproto.gun_light.gun,
}
loadouts.station = {
  { slot = "turret01", class = "turret", proto = "station_turret" },
  { slot = "turret02", class = "turret", proto = "station_turret" },
}

objdesc.station = {
  spacemodel = "station",
  fraction = "neutral",
  name = "station",
  SOClass = 2,
  param = {
    durability = { 100000, 100000, 0 },
    armor = { 100000, 100000, 0 },
    shield = { 0, 0, 0 },
    temperature = { 0, 0, 0 },
    power = { 1000, 1000, 0 },
    p_engine = { 0, 0, 0 },
    damagefactor = { 100, 100, 0 },
    defencefactor = { 0, 0, 0 },
  },
}

-- A turret platform: a drum that stands where it is placed, its light turret
-- on the deck aimed by the turret's AI model at hostile ships in reach. The
-- backdrop's guards the station for the wingmen's side; the demo chapter's
-- arena has one of the raiders' side.
mesh["platform"] = {
  path = "data/models/ships",
  name = "platform",
  zksubobjects = {},
  nozzles = {},
  flares = {
    { max_point_name = "mast_lamp", texture = "fx/flare", texture_interface = "", animation = "BLINK",
      phase = "0", dynamic = "0", frequency = "0.7", size = "3" },
  },
  helpersound = {},
  shield = "",
  defect = "",
  defectSizeMultiplier = "4",
  cylinders = {},
  rays = {},
  destroyFx = { { class = "TDestroyFxLink", fx = "fx_explosion", helperId = "", time = "0" } },
  collisionFx = mesh["fighter"].collisionFx,
  -- It stands still as the station does.
  physic_params = mesh["station"].physic_params,
  minmax_ph_param = mesh["station"].minmax_ph_param,
}
-- The platform's turret fires the raiders' lighter rounds: it aims better
-- than any pilot.
itemproto.platform_turret = {
  name = "Platform turret", mesh = "turret_light", class = 1, group = "kinetic", bulletType = 2, reload = 0.5,
  charge = { 4000, 4000, -1 }, energyTake = 0, mass = 0, range = 1500,
  gun = itemproto.gun_raider.gun, turret = true,
}
loadouts.platform = {
  { slot = "turret01", class = "turret", proto = "platform_turret" },
}
objdesc.platform = {
  spacemodel = "platform",
  fraction = "enemy",
  name = "platform",
  SOClass = 2,
  param = {
    durability = { 1500, 1500, 0 },
    armor = { 800, 800, 0 },
    shield = { 400, 400, 4 },
    temperature = { 0, 0, 0 },
    power = { 500, 500, 5 },
    p_engine = { 0, 0, 0 },
    damagefactor = { 100, 100, 0 },
    defencefactor = { 100, 100, 0 },
  },
}
objdesc.station_platform = {}
for key, value in pairs(objdesc.platform) do
  objdesc.station_platform[key] = value
end
objdesc.station_platform.fraction = "player"

-- The shuttle: a wingman's fighter of the neutral side.
objdesc.shuttle = {}
for key, value in pairs(objdesc.enemyfighter1) do
  objdesc.shuttle[key] = value
end
objdesc.shuttle.spacemodel = "fighter_wing"
objdesc.shuttle.fraction = "neutral"
objdesc.shuttle.name = "shuttle"

-- Effects: a range sphere on the area's dock point, the tractor beam that
-- holds a docked ship, and the gate.
mesh["tractor"] = { path = "data/models/fx", name = "tractor", zksubobjects = { "beam" } }
fx["fx_tractor_beam"] = { type = "mesh", id = "fx_tractor_beam", LifeTime = "8", meshname = "tractor" }

-- The raiders' fighter: a hull of its own with two wings, each an item
-- that brings its engine and tip lamp.
mesh["raider_wing"] = {
  path = "data/models/ships",
  name = "raider_wing",
  zksubobjects = {},
  nozzles = {
    { helper_name = "wing_nozzle", fx_name = "fx_fighter_jet", size = "0.9", texture = "fx/flare",
      color = "FFFF9060", percents = "15", frequency = "12" },
  },
  flares = {
    { max_point_name = "wing_tip", texture = "fx/flare", texture_interface = "", animation = "BLINK",
      phase = "0", dynamic = "0", frequency = "1.5", size = "0.8" },
  },
}
gunmodel["raider_wing"] = { mesh = "raider_wing", type = "wing" }
itemproto.raider_wing = {
  name = "Raider wing", mesh = "raider_wing", class = 4, group = "hull", bulletType = 0, reload = 0,
  charge = { 0, 0, 0 }, energyTake = 0, mass = 2, range = 0,
}
mesh["raider"] = {}
for key, value in pairs(mesh["fighter_wing"]) do
  mesh["raider"][key] = value
end
mesh["raider"].name = "raider"
mesh["raider"].destroyFx = ShipDestroyFx("raider_wreck")
mesh["raider"].collisionFx = mesh["fighter"].collisionFx
mesh["raider"].shield = mesh["fighter"].shield
mesh["raider"].defect = mesh["fighter"].defect
shipDamageFx.raider = shipDamageFx.fighter
mesh["raider_wreck"] = WreckMesh("raider", "raider_wreck")
loadouts.raider_wings = {
  { slot = "wing_l", class = "wing", proto = "raider_wing" },
  { slot = "wing_r", class = "wing", proto = "raider_wing" },
}

-- The skirmish's raiders fly the winged fighter, and their replacements
-- come through the gate.
objdesc.skirmish_raider.spacemodel = "raider"
for _, place in ipairs(skirmish.places) do
  if place.objdesc == "skirmish_raider" then
    place.extra = "raider_wings"
    place.viaGate = true
  end
end

local function say(text)
  log("station: " .. text)
end

local function exists(path)
  return engine_IsVar(path) == 1
end

local function hexOf(id)
  return engine_GetVar("obj." .. id .. ".hex")
end

local function placed(id)
  local hex = exists("obj." .. id) and hexOf(id) or ""
  return hex ~= "" and hex ~= "0"
end

-- A copy of the effect on the unit (handles as decimal text); its name, the
-- id engine_ModifyVEffect takes, or nil.
local function spawnFx(id, ...)
  if fx[id] == nil or fx[id].hex == nil then
    say("no effect " .. id)
    return nil
  end
  return engine_FXSpawn(fx[id].hex, unpack(arg))
end

local function flyTo(x, y, z)
  engine_PhCommand("shuttle", "goToPoint", "", tostring(x), tostring(y), tostring(z))
end

-- The station's dock in the world: the station stands at the origin.
local function toStation()
  station.shuttleState = "approaching"
  station.shuttleSlowed = false
  engine_Execute("obj.station", "onRayGroup", "dock_lights")
  flyTo(0, 0, 470)
  say("shuttle leaves for the dock")
end

function station.Docked()
  station.shuttleState = "docked"
  station.nextMove = gameTime + station.SHUTTLE_WAIT
  engine_PhCommand("shuttle", "stop", "")
  spawnFx("fx_tractor_beam", hexOf("station"), "dock")
  say("shuttle docked")
end

local function stationUnitReady()
  if station.equipped or not placed("station") then
    return
  end
  station.equipped = true
  EquipShip("station", "station")
  engine_SetVar("obj.station.indestructable", "1")
  station.dockSphere = spawnFx("fx_range_sphere", engine_GetUniversalHelperHex("dock", tostring(world.station)),
                               "60.0", "FF40A0FF", "0.35")
  say("station placed, dock marked")
end

local function platformReady()
  if station.platformEquipped or not placed("platform") then
    return
  end
  station.platformEquipped = true
  EquipShip("platform", "platform")
  say("turret platform placed")
end

-- The shuttle docks when it reaches the dock itself: the station's reach
-- from its centre let it dock hanging short of the mast-top dock.
local function watchDock()
  if station.shuttleState ~= "approaching" or engine_IsVar("obj.shuttle.ph") ~= 1
      or (engine_IsVar("obj.shuttle.isDestroyed") == 1 and engine_GetVar("obj.shuttle.isDestroyed") ~= "0") then
    return
  end
  local range = tonumber(engine_PhDotRange(station.DOCK_PORT, "shuttle")) or -1
  if range >= 0 and range < station.DOCK_REACH then
    station.Docked()
  elseif range >= 0 and range < station.APPROACH_REACH and not station.shuttleSlowed then
    station.shuttleSlowed = true
    engine_PhCommand("shuttle", "stop", "", station.DOCKING_SPEED)
  end
end

local function shuttleTick()
  if not placed("shuttle") then
    return
  end
  watchDock()
  if gameTime < (station.nextMove or 0) then
    return
  end
  if station.shuttleState == nil or station.shuttleState == "away" then
    toStation()
  elseif station.shuttleState == "docked" then
    station.shuttleState = "leaving"
    station.nextMove = gameTime + station.SHUTTLE_WAIT * 2
    engine_Execute("obj.station", "offRayGroup", "dock_lights")
    -- "stop" left the autopilot's speed limit at 0, which no move command
    -- raises again: the shuttle gets its speed back before it flies.
    engine_PhCommand("shuttle", "stop", "", station.SHUTTLE_SPEED)
    flyTo(-700, 0, 0)
    say("shuttle undocks")
  elseif station.shuttleState == "leaving" then
    station.shuttleState = "away"
  end
end

-- The jump gate: opens at the far helper; the ship placed there flies out
-- of it into the fight and the gate closes behind it.
function station.OpenGate()
  if station.gateId ~= nil then
    return true
  end
  local gateHelper = engine_GetUniversalHelperHex(station.GATE_HELPER)
  if gateHelper == nil or gateHelper == "" or gateHelper == "0" then
    return false
  end
  station.gateId = spawnFx("fx_portal", gateHelper, "")
  station.gateOpenedAt = gameTime
  if station.gateId ~= nil then
    say("gate opens")
  end
  return station.gateId ~= nil
end

-- Whether a ship may come through the gate now: the gate has been open a while.
function station.GateReady()
  return station.gateId ~= nil and gameTime >= station.gateOpenedAt + station.GATE_OPEN
end

-- A ship came out of the gate: it closes behind it. Once the ship stands in
-- space, and while the camera watches the fight, the camera cuts to it at
-- once, from ahead of it looking back, so the open gate stands behind the
-- ship as it comes out and closes; the fight's round of shots goes on after.
function station.Arrived(id)
  say(id .. " arrives through the gate")
  if station.gateId ~= nil then
    engine_ModifyVEffect(station.gateId, "close")
  end
  station.gateId = nil
  station.arrival = id
end

local function arrivedShip(id)
  for _, ship in pairs(skirmish.ships or {}) do
    if ship.id == id and not ship.down then
      return ship
    end
  end
  return nil
end

local function watchArrival()
  local id = station.arrival
  if id == nil or skirmish == nil then
    return
  end
  local ship = arrivedShip(id)
  if ship ~= nil and not ship.equipped then
    return  -- its unit is not built yet
  end
  station.arrival = nil
  if ship == nil or not skirmish.watching or camera.onDone == nil then
    return
  end
  camera.CutScene(id, station.GATE_SHOT, camera.onDone, station.GATE_VIEW)
end

function station.Start()
  station.Stop()
  local path = CreateObj({ id = "station", objdesc = "station" })
  if path == nil then
    return
  end
  engine_SetVar(path .. ".max_name", "station")
  engine_SetVar(path .. ".location_hex", tostring(world.station))
  local platform = CreateObj({ id = "platform", objdesc = "station_platform" })
  if platform ~= nil then
    engine_SetVar(platform .. ".max_name", station.PLATFORM_HELPER)
    engine_SetVar(platform .. ".location_hex", tostring(world.station))
  end
  local shuttle = CreateObj({ id = "shuttle", objdesc = "shuttle" })
  if shuttle ~= nil then
    engine_SetVar(shuttle .. ".max_name", "dock")
    engine_SetVar(shuttle .. ".location_hex", tostring(world.station))
    station.nextMove = gameTime + station.SHUTTLE_WAIT
  end
  station.running = true
end

function station.Tick(ms)
  if not station.running then
    return
  end
  stationUnitReady()
  platformReady()
  shuttleTick()
  watchArrival()
end

function station.Stop()
  for _, id in ipairs({ "shuttle", "station", "platform" }) do
    if exists("obj." .. id) then
      engine_DelVar("obj." .. id)
    end
    for _, slot in ipairs(loadouts[id] or {}) do
      if exists("items." .. id .. "_" .. slot.slot) then
        engine_DelVar("items." .. id .. "_" .. slot.slot)
      end
    end
  end
  if station.gateId ~= nil then
    engine_ModifyVEffect(station.gateId, "close")
  end
  if station.dockSphere ~= nil then
    engine_ModifyVEffect(station.dockSphere, "KillEffect")
  end
  if station.running then
    say("stopped")
  end
  station.running = false
  station.equipped = false
  station.platformEquipped = false
  station.shuttleState = nil
  station.gateId = nil
  station.dockSphere = nil
  station.arrival = nil
end

log("station.lua: station loaded")
