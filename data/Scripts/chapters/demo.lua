-- Chapter "demo": the demo planet system as subsystem "demo", with the
-- location "arena" round the station. Raiders come from the arena's "gen"
-- helpers; the objectives are to destroy them and to reach the station's
-- dock. New Game starts this chapter (its part number is the first).

local function node(parent, name, class)
  engine_AddVar(parent, name, class or "")
  return parent .. "." .. name
end

local function set(path, values)
  for key, value in pairs(values) do
    engine_SetVar(path .. "." .. key, tostring(value))
  end
end

-- A group of helpers: the group's name followed by each member's name.
local function helperGroup(list, group, members)
  local path = node(list, group, "TBaseGameObjectList")
  for _, member in ipairs(members) do
    node(path, member, "TGameObjectStringParam")
  end
end

local part = node("parts", "demo")
set(part, { sceneId = "demo", partNumber = 1 })

local system = node("scene", "demo")
set(system, { mesh = world.SYSTEM })
set(system .. ".minimap", { image = "interface/minimap_demo", scale = 1000 })
-- Planets stand on the system's placing objects, as in the menu's backdrop.
engine_SetVar(system .. ".onLoad", "world.AddPlanets()")

local arena = node(system .. ".locations", "arena")
set(arena, {
  name = "Arena",
  description = "Raiders over the station. Destroy them, then dock.",
  mesh = world.LOCATIONS .. "station_area.cm",
  isNormalLocation = 1,
})
helperGroup(arena .. ".helpers.gen", "raider", { "1", "2", "3" })
node(arena .. ".helpers.trigger", "dock", "TGameObjectStringParam")
helperGroup(arena .. ".helpers.anchor", "patrol", { "1", "2", "3" })
scene.startLocation.demo = "arena"

-- The raiders of the "gen" helpers: enemy fighters with the enemy loadout.
objdesc.raider = objdesc.enemyfighter2

local RAIDERS = { "raider1", "raider2", "raider3" }

-- Each raider patrols the arena's anchors with its fighter model, turns on
-- the player within the anchor's reach and calls the others for help.
function loc.arena_npc()
  for _, id in ipairs(RAIDERS) do
    if engine_IsVar("obj." .. id) == 1 then
      EquipShip(id, "enemy")
      engine_SetVar("obj." .. id .. ".events.onDeleted", string.format("loc.arena_raiderDown(%q)", id))
      aiStart(id, "fighter", "patrol1", 3000)
    end
  end
end

function loc.arena_raiderDown(id)
  for _, other in ipairs(RAIDERS) do
    if other ~= id and engine_IsVar("obj." .. other) == 1 then
      return
    end
  end
  if DoneObjectiveReal ~= nil then
    DoneObjectiveReal("kill")
  end
  log("arena: every raider is down")
end

-- Reaching the dock: a range effect on the trigger that reports once when
-- the player's ship touches it.
local function watchDock()
  local effect = node("obj.dock.effects", "reach", "TGameUniversalRangeEffect")
  engine_SetVar(node(effect .. ".objs1", "dock", "TGameObjectRangedLink") .. ".obj", "dock")
  engine_SetVar(effect .. ".objs1.dock.radius", "300")
  engine_SetVar(node(effect .. ".objs2", "ship", "TGameObjectRangedLink") .. ".obj", scene.playerShipId)
  engine_SetVar(effect .. ".events.onOneInRange", "loc.arena_docked()")
  engine_Execute(effect .. ".events.onEnable")
end

function loc.arena_docked()
  if DoneObjectiveReal ~= nil then
    DoneObjectiveReal("dock")
  end
  log("arena: docked")
end

function loc.arena_startscript()
  if AddObjectiveReal ~= nil then
    AddObjectiveReal("kill", "Destroy the raiders")
    AddObjectiveReal("dock", "Dock at the station")
  end
  if engine_IsVar("obj.dock") == 1 and engine_IsVar("obj." .. scene.playerShipId) == 1 then
    watchDock()
  end
end

log("chapters/demo.lua: chapter demo")
