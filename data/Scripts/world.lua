-- The demo world: the planet system with its environment, the station area
-- and the nebula placed on the system's helpers, the planets, the
-- camera's first flight and the skirmish over the station area. beh_Init
-- calls world.Start() until the scene loader does.

world = world or {}

world.SYSTEM = "data/models/systems/demo.cm"
world.LOCATIONS = "data/models/locations/"

-- Planets are scene objects of class 10: their "max_name" names the placing
-- object of the system's model, their "spacemodel" the planet's entry.
objdesc.planet_giant = {
  spacemodel = "planet_giant",
  fraction = "neutral",
  name = "planet_giant",
  SOClass = 10,
  param = {},
}
objdesc.planet_moon = {
  spacemodel = "planet_moon",
  fraction = "neutral",
  name = "planet_moon",
  SOClass = 10,
  param = {},
}

local function addPlanet(id)
  if spacemodel == nil or spacemodel[id] == nil then
    log("world.Start: no spacemodel " .. id)
    return
  end
  local path = CreateObj({ id = id, objdesc = id })
  if path ~= nil then
    engine_SetVar(path .. ".max_name", id)
  end
end

function world.AddPlanets()
  addPlanet("planet_giant")
  addPlanet("planet_moon")
end

-- Fog clouds of the nebula need their effects; without them the nebula is
-- only a place.
local function nebulaFogReady()
  for _, id in ipairs({ "fx_fog_nebula", "fx_fog_nebula_b" }) do
    if fx == nil or fx[id] == nil or fx[id].hex == nil then
      return false
    end
  end
  return true
end

-- The nebula's clouds on the system's "loc_nebula", once per planet system:
-- the menu's system and a game's (its subsystem's onLoad) each make their own.
function world.AddNebula()
  world.nebula = engine_LoadLocation(world.LOCATIONS .. "nebula.cm")
  if world.inNebula then  -- the last system's view ended inside it
    world.SetNebulaFog(false)
  end
  if nebulaFogReady() then
    engine_AssignLocationToUHelper(world.nebula, "loc_nebula")
  else
    log("world.AddNebula: no fx_fog_nebula effects, the nebula stays without fog")
  end
end

-- Inside the nebula's main cloud (the radius of its model's first fog
-- sphere round "loc_nebula") the view fogs: the sky's fog table is switched
-- on and the environment rebuilt with it; leaving switches it off again.
-- The sky sphere stands 100 km round the camera: at this density the fog
-- gives the sky's middle seven tenths of the gas's blue, the sky's own light
-- and the stars showing through (a denser fog blanks it to one flat colour).
world.NEBULA_RADIUS = 900
world.NEBULA_FOG = { fogEnable = "1", fogMode = "exp", fogDensity = "0.000012", fogColor = "FF5A70B4" }

-- The sky's fog of the nebula on or off, the environment rebuilt with it.
function world.SetNebulaFog(inside)
  world.inNebula = inside
  mesh.demo_sky.GlobalSkyFog = inside and world.NEBULA_FOG or { fogEnable = "0" }
  engine_ReloadEnvironment()
end

-- The ship the view belongs to: the player's, else the one the camera watches;
-- only a whole ship with its physical unit ("ph") has a place to measure
-- from: a destroyed one's wreck has none, and measuring from it is fatal.
-- The player's ship is "player.ship" (its object id, not its description's
-- name); behind the menu there is none.
local function viewer()
  local candidates = { (player and player.ship) or false, (camera and camera.subject) or false }
  for _, id in ipairs(candidates) do
    local path = "obj." .. tostring(id)
    if id and engine_IsVar(path .. ".ph") == 1 and engine_GetVar(path .. ".hex") ~= "0"
        and (engine_IsVar(path .. ".isDestroyed") == 0 or engine_GetVar(path .. ".isDestroyed") == "0") then
      return id
    end
  end
  return nil
end

function world.Tick(ms)
  if world.nebula == nil or mesh.demo_sky == nil then
    return
  end
  local id = viewer()
  local range = id and tonumber(engine_PhDotRange("loc_nebula", id)) or -1
  local inside = range >= 0 and range < world.NEBULA_RADIUS
  if inside == (world.inNebula or false) then
    return
  end
  world.SetNebulaFog(inside)
  log("world: " .. tostring(id) .. (inside and " enters the nebula, its fog on" or " leaves the nebula, fog off"))
end

function world.Start()
  if mesh == nil or mesh.demo_sky == nil then
    log("world.Start: no sky entry demo_sky, no planet system")
    return
  end
  world.system = engine_CreatePlanetSystem(world.SYSTEM)
  world.station = engine_LoadLocation(world.LOCATIONS .. "station_area.cm")
  engine_AssignLocationToUHelper(world.station, "loc_station")
  world.AddNebula()
  addPlanet("planet_giant")
  addPlanet("planet_moon")
  log("world.Start: helpers " .. tostring(engine_GetPlanetSystemHelpersList()))
  if camera ~= nil and camera.PlayIntro ~= nil then
    camera.PlayIntro()
  end
  station.Start()
  skirmish.Start()
end

log("world.lua: world loaded")
