-- A small fight the demo shows as the intro's flight ends: two wingmen
-- against two raiders over the station area, where the camera looks, with
-- an unarmed freighter standing by. Each fighting ship is flown by its AI
-- model ("fighter", ai.lua) anchored at the station: it picks the enemy
-- fewest others attack, closes in, fires the weapons its model chooses,
-- turns away when too near and swerves when hit. A destroyed ship
-- explodes, leaves its drifting wreck and is replaced a few seconds later,
-- so the fight goes on. Once shots fly the camera leaves the intro's flight
-- and watches one fighting ship after another. world.Start calls
-- skirmish.Start(), obj_Tick skirmish.Tick(ms); skirmish.Stop() ends it.

skirmish = skirmish or {}

-- Times in milliseconds of game time, distances in world units.
skirmish.START_DELAY = 8000  -- the ships come in from afar while the intro flies
skirmish.RESPAWN_DELAY = 5000
skirmish.SHOT = 6  -- seconds the camera watches one ship
skirmish.MODEL = "fighter"  -- the AI model of the fighting ships
skirmish.ANCHOR = "station"  -- the object of "obj" they fight round

local function shipDesc(base, fraction, name)
  local desc = {}
  for key, value in pairs(objdesc[base]) do
    desc[key] = value
  end
  desc.fraction = fraction
  desc.name = name
  return desc
end
objdesc.skirmish_wing = shipDesc("enemyfighter1", "player", "wingman")
objdesc.skirmish_raider = shipDesc("enemyfighter2", "enemy", "raider")

-- Guns, the laser, rockets and mines: its model enables those that suit the
-- enemy's shield and range, and its shots fire the enabled ones.
loadouts.skirmish_wing = {
  { slot = "gun01", class = "gun", proto = "gun_light" },
  { slot = "gun02", class = "gun", proto = "gun_light" },
  { slot = "laser01", class = "ray", proto = "laser_light" },
  { slot = "rocket01", class = "gun", proto = "rocket_pod" },
  { slot = "mine01", class = "gun", proto = "mine_layer" },
}
loadouts.skirmish_raider = loadouts.skirmish_wing

-- An unarmed freighter without shields stands by the fight: one raider
-- hunts it first (its "prey"), and the hits leave scorches on its long hull.
objdesc.skirmish_freighter = shipDesc("enemyfighter1", "player", "freighter")
objdesc.skirmish_freighter.spacemodel = "freighter"
objdesc.skirmish_freighter.param = {
  durability = { 6000, 6000, 30 },
  armor = { 3000, 3000, 10 },
  shield = { 10, 0, 0 },
  temperature = { 120, 0, -5 },
  power = { 100, 100, 5 },
  p_engine = { 100, 100, 0 },
  damagefactor = { 100, 100, 0 },
  defencefactor = { 100, 100, 0 },
}
loadouts.skirmish_freighter = {}

-- Where the ships come from: a helper of the station area (its location)
-- or of the planet system, each about 1,500 out from the origin.
skirmish.places = {
  { name = "wing1", objdesc = "skirmish_wing", loadout = "skirmish_wing", helper = "patrol_03", inStation = true },
  { name = "wing2", objdesc = "skirmish_wing", loadout = "skirmish_wing", helper = "spawn_player" },
  { name = "raider1", objdesc = "skirmish_raider", loadout = "skirmish_raider", helper = "patrol_01", inStation = true },
  { name = "raider2", objdesc = "skirmish_raider", loadout = "skirmish_raider", helper = "patrol_02", inStation = true,
    prey = "skirmish_freighter" },
  { name = "freighter", objdesc = "skirmish_freighter", loadout = "skirmish_freighter", helper = "patrol_04",
    inStation = true, passive = true },
}

skirmish.firstPlaces = skirmish.places

-- The fight's size: further
-- wingmen and raiders come by turns at the first four places. A running
-- fight starts over.
function skirmish.SetShips(count)
  local places = {}
  for index = 1, math.max(count, 1) do
    local base = skirmish.firstPlaces[math.fmod(index - 1, table.getn(skirmish.firstPlaces)) + 1]
    local place = {}
    for key, value in pairs(base) do
      place[key] = value
    end
    if index > table.getn(skirmish.firstPlaces) then
      place.name = base.name .. "x" .. index
      -- The gate lets one ship through every few seconds: the added places'
      -- replacements come at their own places, or a grown fraction that
      -- loses ships faster dies out and the fight ends one-sided.
      place.viaGate = nil
    end
    places[index] = place
  end
  local running = skirmish.running
  skirmish.Stop()
  skirmish.places = places
  if running then
    skirmish.Start()
  end
  return table.getn(places)
end

-- The same from the console, whose line takes 19 characters: "fight(50)".
function fight(count)
  return skirmish.SetShips(count)
end

skirmish.ships = {}
skirmish.respawnAt = {}
skirmish.remains = {}

local function say(text)
  log("skirmish: " .. text)
end

local function exists(path)
  return engine_IsVar(path) == 1
end

local function shipPath(ship)
  return "obj." .. ship.id
end

local function hexOf(ship)
  return engine_GetVar(shipPath(ship) .. ".hex")
end

-- The names of "obj"'s children.
local function objNames()
  local names = loadstring("return " .. engine_GetTable("obj"))
  return names and names() or {}
end

-- The explosion and wreck a destroyed ship left: they go with the fight.
local function noteRemains(ship)
  local kept = {}
  for _, path in ipairs(skirmish.remains) do
    if exists(path) then
      table.insert(kept, path)
    end
  end
  skirmish.remains = kept
  for _, name in ipairs(objNames()) do
    local link = "obj." .. name .. ".objId"
    if exists(link) and engine_GetVar(link) == ship.id then
      table.insert(skirmish.remains, "obj." .. name)
    end
  end
end

-- Takes a ship out of the game tree with the items EquipShip made for it.
local function removeShip(ship)
  if exists(shipPath(ship)) then
    engine_DelVar(shipPath(ship))
  end
  for _, loadout in ipairs({ ship.place.loadout, ship.place.extra }) do
    for _, slot in ipairs(loadouts[loadout]) do
      local item = "items." .. ship.id .. "_" .. slot.slot
      if exists(item) then
        engine_DelVar(item)
      end
    end
  end
end

local function spawn(index)
  local place = skirmish.places[index]
  -- A replacement of a place marked viaGate comes through the jump gate,
  -- once the gate station.OpenGate opened has been open a while.
  local throughGate = place.viaGate and skirmish.respawnAt[index] ~= nil and station.OpenGate()
  if throughGate and not station.GateReady() then
    return
  end
  skirmish.counter = skirmish.counter + 1
  local id = "skirmish_" .. place.name .. "_" .. skirmish.counter
  local path = CreateObj({ id = id, objdesc = place.objdesc })
  if path == nil then
    return
  end
  local helper = throughGate and station.GATE_EXIT or place.helper
  engine_SetVar(path .. ".max_name", helper)
  if place.inStation and not throughGate then
    engine_SetVar(path .. ".location_hex", tostring(world.station))
  end
  -- Its deletion ends the destruction, once the explosion is over.
  engine_SetVar(path .. ".events.onDeleted", string.format("skirmish.Deleted(%q)", id))
  skirmish.ships[index] = { id = id, index = index, place = place }
  say(id .. " joins at " .. helper)
  if throughGate then
    station.Arrived(id)
  end
end

-- The camera watches the fight from close by: a shot of a few seconds
-- round one fighting ship, then the next living one, until the fight ends.
local function watchNext()
  if not skirmish.running then
    return
  end
  local names = {}
  for _, ship in pairs(skirmish.ships) do
    if ship.equipped and not ship.down and not ship.place.passive then
      table.insert(names, ship.id)
    end
  end
  if table.getn(names) == 0 then
    skirmish.watching = false
    return
  end
  table.sort(names)
  -- The next living ship in turn; one that went this very tick is passed over.
  for _ = 1, table.getn(names) do
    skirmish.shot = (skirmish.shot or 0) + 1
    if camera.CutScene(names[math.fmod(skirmish.shot, table.getn(names)) + 1], skirmish.SHOT, watchNext) then
      return
    end
  end
  skirmish.watching = false
end

-- The fight's ship whose game object has the handle `hex`, if any.
local function shipOfHex(hex)
  for _, other in pairs(skirmish.ships) do
    if exists(shipPath(other)) and tostring(engine_GetHex(shipPath(other))) == hex then
      return other
    end
  end
  return nil
end

-- A ship's model fires by its shot tasks ("ss_..."): the first shot of the
-- fight lets the camera go from the intro's flight to watch it.
local function watchShots(ship)
  local path = shipPath(ship)
  if ship.fired or string.find(engine_GetVar(path .. ".tasks.curTask"), "ss_", 1, true) ~= 1 then
    return
  end
  local target = shipOfHex(tostring(engine_GetVar(path .. ".ai.curEnemy")))
  if target == nil then
    return
  end
  ship.fired = true
  say(ship.id .. " opens fire on " .. target.id)
  if not skirmish.watching then
    skirmish.watching = true
    engine_Execute("cameraPlayer", "stop")
    engine_CameraResetFreeLookMode()
    watchNext()
  end
end

function skirmish.Start()
  skirmish.Stop()
  skirmish.running = true
  skirmish.startAt = gameTime + skirmish.START_DELAY
  skirmish.counter = 0
  say("starts in " .. skirmish.START_DELAY .. " ms")
end

-- A ship's deletion hook: it goes, and its place is filled again later.
function skirmish.Deleted(id)
  for index, ship in pairs(skirmish.ships) do
    if ship.id == id then
      removeShip(ship)
      skirmish.ships[index] = nil
      skirmish.respawnAt[index] = gameTime + skirmish.RESPAWN_DELAY
    end
  end
end

-- The id of the ship a hunter goes for first: a ship of its prey's kind.
local function preyOf(ship)
  for _, other in pairs(skirmish.ships) do
    if other.place.objdesc == ship.place.prey and not other.down and exists(shipPath(other)) then
      return other.id
    end
  end
  return nil
end

-- A ship's state as the world moves it on: made, given its unit the frame
-- after (then it is equipped and its model takes over), fighting, destroyed.
local function look(index, ship)
  if not exists(shipPath(ship)) then
    skirmish.ships[index] = nil
    skirmish.respawnAt[index] = gameTime + skirmish.RESPAWN_DELAY
  elseif not ship.equipped then
    local hex = hexOf(ship)
    if hex ~= "0" and hex ~= "" then
      EquipShip(ship.id, ship.place.loadout)
      if ship.place.extra ~= nil then
        EquipShip(ship.id, ship.place.extra)
      end
      ship.equipped = true
      if not ship.place.passive then
        aiStart(ship.id, skirmish.MODEL, skirmish.ANCHOR, nil, preyOf(ship))
      end
    end
  elseif not ship.down and engine_GetVar(shipPath(ship) .. ".isDestroyed") ~= "0" then
    ship.down = true
    -- A wreck fights no more: the empty model makes no decisions.
    if not ship.place.passive then
      engine_SetVar(shipPath(ship) .. ".ai_model", "dummy")
    end
    noteRemains(ship)
    say(ship.id .. " destroyed")
  end
end

function skirmish.Tick(ms)
  if not skirmish.running or gameTime < skirmish.startAt then
    return
  end
  local spawnedAt = {}  -- one ship a place each tick: they come one after the other
  for index = 1, table.getn(skirmish.places) do
    local ship = skirmish.ships[index]
    local helper = skirmish.places[index].helper
    if ship ~= nil then
      look(index, ship)
    elseif gameTime >= (skirmish.respawnAt[index] or 0) and not spawnedAt[helper] then
      spawnedAt[helper] = true
      spawn(index)
    end
  end
  for _, ship in pairs(skirmish.ships) do
    if ship.equipped and not ship.down and not ship.place.passive then
      watchShots(ship)
    end
  end
end

-- Ends the fight: its ships, their items, what the destroyed ones left and
-- the rockets and mines still out go; nothing is replaced. Bolts already
-- fired fly out their lifetime.
function skirmish.Stop()
  for _, ship in pairs(skirmish.ships) do
    removeShip(ship)
  end
  for _, path in ipairs(skirmish.remains) do
    if exists(path) then
      engine_DelVar(path)
    end
  end
  -- Rockets and mines still out (launched objects with a model) go too.
  for _, name in ipairs(objNames()) do
    if string.find(name, "bullet_", 1, true) == 1 and exists("obj." .. name .. ".spacemodel") then
      engine_DelVar("obj." .. name)
    end
  end
  skirmish.ships = {}
  skirmish.respawnAt = {}
  skirmish.remains = {}
  if skirmish.watching then
    skirmish.watching = false
    camera.onDone = nil
    engine_Execute("cameraPlayer.endTasks")
  end
  if skirmish.running then
    say("stopped")
  end
  skirmish.running = false
end

log("skirmish.lua: skirmish loaded")
