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
-- The arena on the tactical map: 25 world units a map pixel.
set(system .. ".minimap", { image = "interface/minimap_demo", scale = 25 })
-- Planets stand on the system's placing objects, as in the menu's backdrop.
engine_SetVar(system .. ".onLoad", "world.AddPlanets() world.AddNebula()")

local arena = node(system .. ".locations", "arena")
set(arena, {
  name = "Arena",
  description = "Raiders over the station. Destroy them, then dock.",
  mesh = world.LOCATIONS .. "station_area.cm",
  isNormalLocation = 1,
})
helperGroup(arena .. ".helpers.gen", "raider", { "1", "2", "3" })
helperGroup(arena .. ".helpers.gen", "platform", { "1" })  -- the raiders' turret platform
node(arena .. ".helpers.trigger", "dock", "TGameObjectStringParam")
helperGroup(arena .. ".helpers.anchor", "patrol", { "1", "2", "3" })
scene.startLocation.demo = "arena"

-- The raiders fly the fighter a tenth faster than the player's: at one speed a
-- pilot who holds a straight course is chased for ever and never caught.
local function copyTable(from)
  local to = {}
  for key, value in pairs(from) do
    to[key] = value
  end
  return to
end
mesh["fighter_raider"] = copyTable(mesh["fighter"])
mesh["fighter_raider"].physic_params = copyTable(mesh["fighter"].physic_params)
mesh["fighter_raider"].physic_params.ph_MaxVelocity = "220"
mesh["fighter_raider"].minmax_ph_param = copyTable(mesh["fighter"].minmax_ph_param)
mesh["fighter_raider"].minmax_ph_param.maxVelocity = { min = "110", max = "220" }
shipDamageFx.fighter_raider = shipDamageFx.fighter

-- The raiders of the "gen" helpers: enemy fighters with the enemy loadout,
-- lighter than the skirmish's, so that a dozen hits bring one down; the
-- second wave's own are built the same way.
local function variant(name, durability, armor, shield)
  local desc = copyTable(objdesc.enemyfighter2)
  desc.name = name
  desc.spacemodel = "fighter_raider"
  desc.param = copyTable(objdesc.enemyfighter2.param)
  desc.param.durability = { durability, durability, 0 }
  desc.param.armor = { armor, armor, 0 }
  desc.param.shield = { shield, shield, 2 }
  return desc
end
objdesc.raider = variant(objdesc.enemyfighter2.name, 70, 40, 30)
-- The second wave's: an ace, a gunship with rockets and a support ship.
objdesc.raider_ace = variant("raider ace", 110, 60, 40)
objdesc.gunship = variant("gunship", 140, 60, 30)
objdesc.support = variant("support ship", 90, 40, 40)
loadouts.heavy = {
  { slot = "gun01", class = "gun", proto = "gun_raider" },
  { slot = "gun02", class = "gun", proto = "gun_raider" },
  { slot = "rocket01", class = "gun", proto = "rocket_pod" },
}

-- The mission: the first wave's three raiders and the station's dock are
-- the objectives; the commander speaks when the player's ship reaches the
-- dock, and the player's first answer sends a second wave. Both objectives
-- done with the second wave down is success; the player's ship lost or a
-- friend destroyed by the player is failure. Either ends the game with a
-- message and the menu (scene.EndMission).
demo = demo or {}
demo.WAVE1 = { "raider1", "raider2", "raider3" }
demo.WAVE2 = { "raider4", "raider5", "raider6" }
demo.WAVE2_HELPERS = { "gen:raider1", "gen:raider3", "gen:raider2" }  -- where each comes from
-- Each one's description, AI model and loadout: an advanced fighter, a
-- heavy ship and a support ship that mends the others.
demo.WAVE2_SHIPS = {
  raider4 = { "raider_ace", "advanced", "enemy" },
  raider5 = { "gunship", "heavy", "heavy" },
  raider6 = { "support", "core", "enemy" },
}
demo.WAVE2_COUNTDOWN = 5  -- seconds from the talk's end to the wave's start
demo.OBJECTIVES = { { "kill", "destroy the three raiders" }, { "dock", "dock at the station" } }
demo.WAVE2_OBJECTIVE = { "wave2", "destroy the second wave" }
demo.DIALOG = "demo.dlg"
demo.INTRO = "data/cameras/demo_intro.lua"
demo.INTRO_SECONDS = 6.5  -- the track's points' moveTime together
demo.mission = {}

local function objectiveOpen(id)
  return engine_IsVar("player.objectives." .. id) == 1
end

local function completeObjective(id)
  if objectiveOpen(id) then
    engine_Execute("player.objectives", "done", id)
  end
end

local function alive(id)
  return engine_IsVar("obj." .. id) == 1 and engine_GetVar("obj." .. id .. ".isDestroyed") == "0"
end

-- A raider patrols the arena's anchors with its fighter model, turns on the
-- player within the anchor's reach and calls the others for help.
local function launchRaider(id, model, loadout)
  EquipShip(id, loadout or "enemy")
  aiStart(id, model or "fighter", "patrol1", 3000)
  iHud.Track(id, nil, true)
end

function loc.arena_npc()
  -- The station stands on the arena's helper of its name; its id is its
  -- own, as "station" is the menu backdrop's, which station.lua drives.
  if engine_IsVar("obj.arena_station") ~= 1 then
    CreateObj({ id = "arena_station", objdesc = "station", max_name = "station", location = "arena" })
  end
  iHud.Track("arena_station")
  for _, id in ipairs(demo.WAVE1) do
    if engine_IsVar("obj." .. id) == 1 then
      launchRaider(id)
    end
  end
  if engine_IsVar("obj.platform1") == 1 then
    EquipShip("platform1", "platform")
  end
end

-- The second wave comes from the "gen" helpers; each raider is equipped and
-- sent once its unit stands (the frame after it is made).
function loc.arena_secondWave()
  local mission = demo.mission
  if mission.wave2 ~= nil then
    return
  end
  mission.wave2 = {}
  for index, id in ipairs(demo.WAVE2) do
    local helper = demo.WAVE2_HELPERS[index]
    local ship = demo.WAVE2_SHIPS[id]
    if engine_IsVar("obj." .. id) == 0 and not (mission.down and mission.down[id]) and CreateObj({ id = id, objdesc = ship[1], max_name = helper, location = "arena" }) ~= nil then
      mission.wave2[id] = "made"
    end
  end
  -- They hold still at their helpers until the countdown runs out.
  mission.wave2At = gameTime + demo.WAVE2_COUNTDOWN * 1000
  engine_Serv("TIMER", "SET", tostring(demo.WAVE2_COUNTDOWN))
  if not objectiveOpen(demo.WAVE2_OBJECTIVE[1]) then
    engine_Execute("player.objectives", "add", demo.WAVE2_OBJECTIVE[1], demo.WAVE2_OBJECTIVE[2])
  end
  log("arena: the second wave comes")
end

local function tickSecondWave()
  local waiting = demo.mission.wave2
  if waiting == nil or gameTime < demo.mission.wave2At then
    return
  end
  for _, id in ipairs(demo.WAVE2) do
    local state = waiting[id]
    local hex = engine_IsVar("obj." .. id) == 1 and engine_GetVar("obj." .. id .. ".hex") or "0"
    if state == "made" and hex ~= "0" and hex ~= "" then
      if not demo.mission.arrived then
        -- Their engines light up: a burst of noise on the radar.
        demo.mission.arrived = true
        engine_Desktop("RadarNoise::NOISELEVEL", "80")
        engine_Desktop("RadarNoise::SPLASH")
        log("arena: the second wave attacks")
      end
      local ship = demo.WAVE2_SHIPS[id]
      launchRaider(id, ship[2], ship[3])
      log("arena: " .. id .. " flies the " .. ship[2] .. " model")
      waiting[id] = "launched"
    end
  end
end

local function anyAlive(ids)
  for _, id in ipairs(ids) do
    if alive(id) then
      return true
    end
  end
  return false
end

-- Reaching the dock, once the first wave is down: a range effect on the
-- trigger that reports once when the player's ship touches it. The ship is the effect's one member, so
-- "all in range" is the event (the "one" event is some but not all).
local function watchDock()
  if engine_IsVar("obj.dock") == 0 or engine_IsVar("obj." .. scene.playerShipId) == 0 then
    return
  end
  local effect = node("obj.dock.effects", "reach", "TGameUniversalRangeEffect")
  engine_SetVar(node(effect .. ".objs1", "dock", "TGameObjectRangedLink") .. ".obj", "dock")
  engine_SetVar(effect .. ".objs1.dock.radius", "200")
  engine_SetVar(node(effect .. ".objs2", "ship", "TGameObjectRangedLink") .. ".obj", scene.playerShipId)
  engine_SetVar(effect .. ".events.onAllInRange", "loc.arena_docked()")
  engine_Execute(effect .. ".events.onEnable")
  iHud.Track("dock", "WAYPOINT")
end

-- The commander's dialog opens at the dock. Her warning stands whatever the
-- answer: a talk cut short (Esc) sends the second wave as an answer does.
function loc.arena_docked()
  if demo.mission.docked then
    return
  end
  demo.mission.docked = true
  iHud.Untrack("dock")
  completeObjective("dock")
  -- The station's crews patch the ship up for the second wave.
  local ship = "obj." .. scene.playerShipId .. ".param."
  for _, name in ipairs({ "durability", "armor", "shield" }) do
    engine_SetVar(ship .. name .. ".cur", engine_GetVar(ship .. name .. ".max"))
  end
  log("arena: docked")
  iCommander.Open(demo.DIALOG, loc.arena_secondWave)
end

-- A wreck fights no more: its model makes no decisions from its fall on.
-- Its marker, and the selection and "TARGET DESTROYED" it leaves, go once
-- the player has seen the kill.
demo.WRECK_SHOWN_MS = 3000
local function retireWrecks()
  local mission = demo.mission
  mission.wrecks = mission.wrecks or {}
  for name, kind in pairs(iHud.tracked) do
    if kind == "ENEMY" and mission.wrecks[name] == nil and engine_IsVar("obj." .. name) == 1
        and engine_GetVar("obj." .. name .. ".isDestroyed") ~= "0" then
      mission.wrecks[name] = gameTime
      if engine_IsVar("obj." .. name .. ".ai_model") == 1 then
        engine_SetVar("obj." .. name .. ".ai_model", "dummy")
        -- A support model's shutdown leaves its sequence queued, whose
        -- next step would call an event the empty model lacks.
        if engine_IsVar("obj." .. name .. ".tasks") == 1 then
          engine_Execute("obj." .. name .. ".tasks.flush")
        end
      end
    end
  end
  for name, since in pairs(mission.wrecks) do
    if since ~= true and gameTime - since >= demo.WRECK_SHOWN_MS then
      mission.wrecks[name] = true
      if engine_Serv("TARGET", "GETID") == name then
        engine_Serv("TARGET", "SETID", "")
        engine_Desktop("KillMessage::VISIBLE", "0")
      end
      iHud.Untrack(name)
    end
  end
end

-- Checked on the scripts' tick while the mission runs.
function demo.Tick(ms)
  local mission = demo.mission
  if mission.over then
    return
  end
  tickSecondWave()
  retireWrecks()
  if engine_IsVar("obj." .. scene.playerShipId) == 0 or not alive(scene.playerShipId) then
    mission.over = true
    scene.EndMission("Mission failed: your ship is lost.")
    return
  end
  music.Battle(anyAlive(demo.WAVE1) or anyAlive(demo.WAVE2))
  if objectiveOpen("kill") and not anyAlive(demo.WAVE1) then
    completeObjective("kill")
    log("arena: every raider is down")
    watchDock()
  end
  if mission.wave2 ~= nil and not objectiveOpen("kill") and not objectiveOpen("dock") and not anyAlive(demo.WAVE2) then
    completeObjective(demo.WAVE2_OBJECTIVE[1])
    mission.over = true
    scene.EndMission("Mission accomplished: the station is safe.")
  end
end

function demo.Failed(reason)
  if not demo.mission.over then
    demo.mission.over = true
    scene.EndMission("Mission failed: you destroyed a friendly ship.")
  end
end

-- A new game adds the objectives and plays the opening shot; a loaded one
-- keeps the objectives it saved: a game saved with the first wave down has
-- it gone again, and one saved after the dock has its second wave again, or
-- the talk it was saved in. (A save with both done is no new game.)
-- A save keeps the raiders that are down ("raider1,raider4"), so a loaded
-- game has them down again.
function demo.ChapterState()
  local down = {}
  local sent = demo.mission.wave2 or {}
  for _, wave in ipairs({ demo.WAVE1, demo.WAVE2 }) do
    for _, id in ipairs(wave) do
      local out = wave == demo.WAVE1 or sent[id] ~= nil
      if out and not alive(id) then
        table.insert(down, id)
      end
    end
  end
  return table.concat(down, ",")
end

function loc.arena_startscript()
  demo.mission = { down = {} }
  for id in string.gmatch(scene.SavedChapterState(), "[%w_]+") do
    demo.mission.down[id] = true
    if engine_IsVar("obj." .. id) == 1 then
      engine_DelVar("obj." .. id)
    end
  end
  if not scene.loadingSave then
    for _, objective in ipairs(demo.OBJECTIVES) do
      engine_Execute("player.objectives", "add", objective[1], objective[2])
    end
    scene.PlayIntro(demo.INTRO, demo.INTRO_SECONDS)
  else
    if not objectiveOpen("kill") then
      for _, id in ipairs(demo.WAVE1) do
        if engine_IsVar("obj." .. id) == 1 then
          engine_DelVar("obj." .. id)
        end
      end
    end
    if not objectiveOpen("dock") then
      -- A game saved during the talk at the dock opens it at the same line;
      -- the second wave comes as it would have.
      demo.mission.docked = true
      if not iCommander.Resume(scene.TakeSavedDialog(), loc.arena_secondWave) then
        loc.arena_secondWave()
      end
    end
  end
  scene.missionTick = demo.Tick
  scene.chapterState = demo.ChapterState
  ingame.OnMissionFailed = demo.Failed
  if not objectiveOpen("kill") and not demo.mission.docked then
    watchDock()
  end
end

log("chapters/demo.lua: chapter demo")
