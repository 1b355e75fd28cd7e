-- Game objects of the demo: the factions, the gameplay constants "bal" and
-- the descriptions from which CreateObj makes ships in "obj". beh_Init runs
-- InitFractions and InitBalance; the location loader calls CreateObj.

-- The engine runs an event's script code between setHook(path, code) and
-- emptyHook(); the path of the hook running is kept, so a failing hook can
-- be named.
hookRunning = nil
function setHook(path, code)
  hookRunning = path
end
function emptyHook()
  hookRunning = nil
end

-- Attitudes run from 0 (hostile) over 50 (neutral) to 100 (friendly).
local fractionAttitudes = {
  { "player", "enemy", 20 },
  { "enemy", "player", 20 },
  { "neutral", "player", 60 },
  { "player", "neutral", 60 },
  { "neutral", "enemy", 60 },
  { "enemy", "neutral", 60 },
  -- A fraction's own ships are friends: the player who destroys one of his
  -- side fails the mission, and allies hear each other's calls.
  { "player", "player", 100 },
  { "enemy", "enemy", 100 },
  { "neutral", "neutral", 100 },
}

function InitFractions()
  for _, name in ipairs({ "player", "enemy", "neutral" }) do
    if engine_IsVar("fractions." .. name) == 0 then
      engine_AddVar("fractions", name, "TFraction")
    end
  end
  for _, row in ipairs(fractionAttitudes) do
    -- A new fraction has attitudes toward the others only.
    local attitudes = "fractions." .. row[1] .. ".attitudes"
    if engine_IsVar(attitudes .. "." .. row[2]) == 0 then
      engine_AddVar(attitudes, row[2], "TGameObjectSubParam")
    end
    engine_SetVar(attitudes .. "." .. row[2], tostring(row[3]))
  end
  log("InitFractions: player-enemy " .. engine_GetVar("fractions.player.attitudes.enemy") ..
      ", enemy-player " .. engine_GetVar("fractions.enemy.attitudes.player") ..
      ", neutral-player " .. engine_GetVar("fractions.neutral.attitudes.player") ..
      ", player-neutral " .. engine_GetVar("fractions.player.attitudes.neutral"))
end

balance = {
  maxOverheatValue = 100,
  collisionDamageCoefficient = 0.5,
  collisionQuakeAmplitude = 1.5,
  lastBoomRangeKoeff = 4,
  forsageMaxSpeedCoefficient = 1.5,
  forsageAccselerationTime = 2,
  forsageDecelerationTime = 3,
  forsageQuakeTime = 1,
  forsageQuakeAmplitude = 0.5,
  forsageQuakeFrequency = 30,
}

-- "bal" holds most constants from the start; the others are added here.
function InitBalance()
  local names = {}
  for name in pairs(balance) do
    table.insert(names, name)
  end
  table.sort(names)
  for _, name in ipairs(names) do
    if engine_IsVar("bal." .. name) == 0 then
      engine_AddVar("bal", name, "TGameObjectSubParam")
    end
    engine_SetVar("bal." .. name, tostring(balance[name]))
  end
  log("InitBalance: bal.maxOverheatValue " .. engine_GetVar("bal.maxOverheatValue") ..
      ", bal.collisionDamageCoefficient " .. engine_GetVar("bal.collisionDamageCoefficient") ..
      ", bal.collisionQuakeAmplitude " .. engine_GetVar("bal.collisionQuakeAmplitude") ..
      ", bal.lastBoomRangeKoeff " .. engine_GetVar("bal.lastBoomRangeKoeff"))
end

-- The space object patterns of the table spaceobj (mesh.lua holds them) as
-- nodes of "spaceobj"; each resolves its mesh the frame after.
function InitPatterns()
  local names = {}
  for name in pairs(spaceobj or {}) do
    table.insert(names, name)
  end
  table.sort(names)
  for _, name in ipairs(names) do
    local pattern = spaceobj[name]
    local path = "spaceobj." .. name
    if engine_IsVar(path) == 0 then
      engine_AddVar("spaceobj", name, "TGameSpaceObjectPattern")
    end
    engine_SetVar(path .. ".parent", pattern.parent or "default")
    engine_SetVar(path .. ".spacemodel", pattern.spacemodel)
  end
  log("InitPatterns: " .. table.getn(names) .. " patterns")
end

-- Statistics as { max, cur, speed }.
local function fighterParam(durability, armor, shield)
  return {
    durability = { durability, durability, 0 },
    armor = { armor, armor, 0 },
    shield = { shield, shield, 2 },
    temperature = { 120, 0, -5 },
    power = { 100, 100, 5 },
    p_engine = { 100, 100, 0 },
    damagefactor = { 100, 100, 0 },
    defencefactor = { 100, 100, 0 },
  }
end

objdesc = {
  playership1 = {
    spacemodel = "fighter",
    fraction = "player",
    name = "playership1",
    SOClass = 2,
    param = fighterParam(400, 200, 150),
  },
  enemyfighter1 = {
    spacemodel = "fighter",
    fraction = "enemy",
    name = "enemyfighter",
    SOClass = 2,
    param = fighterParam(200, 100, 80),
  },
  enemyfighter2 = {
    spacemodel = "fighter",
    fraction = "enemy",
    name = "enemyfighter",
    SOClass = 2,
    param = fighterParam(250, 120, 60),
  },
}

-- Makes the ship desc.id in "obj" after objdesc[desc.objdesc or desc.class];
-- desc.max_name places it on a helper (of desc.location when that is
-- loaded), desc.position (a matrix's saved text) anywhere. Its render unit comes the frame after.
-- Returns the node's path, nil for an unknown description.
function CreateObj(desc)
  -- The scene's loader names the description by "class".
  local d = objdesc[desc.objdesc or desc.class]
  if d == nil then
    log("CreateObj: no objdesc " .. tostring(desc.objdesc or desc.class))
    return nil
  end
  engine_AddVar("obj", desc.id, "TGameObject")
  local path = "obj." .. desc.id
  engine_SetVar(path .. ".name", d.name)
  engine_SetVar(path .. ".SOClass", tostring(d.SOClass))
  engine_SetVar(path .. ".fraction", d.fraction)
  -- The icon of its mark on the tactical map and of its target list entry.
  engine_AddVar(path, "list_icon", "TGameObjectStringParam")
  engine_SetVar(path .. ".list_icon", d.list_icon or "interface/hud_radar_dot")
  local names = {}
  for name in pairs(d.param) do
    table.insert(names, name)
  end
  table.sort(names)
  for _, name in ipairs(names) do
    local value = d.param[name]
    local param = path .. ".param." .. name
    engine_SetVar(param .. ".max", tostring(value[1]))
    engine_SetVar(param .. ".cur", tostring(value[2]))
    engine_SetVar(param .. ".speed", tostring(value[3]))
  end
  if desc.position ~= nil then
    engine_SetVar(path .. ".position", desc.position)
  end
  if desc.location ~= nil then
    engine_SetVar(path .. ".location", desc.location)
  end
  -- On a helper: of the planet system, or of the loaded location it belongs to.
  if desc.max_name ~= nil then
    engine_SetVar(path .. ".max_name", desc.max_name)
    local hex = desc.location ~= nil and locationHex ~= nil and locationHex(desc.location) or nil
    if hex ~= nil then
      engine_SetVar(path .. ".location_hex", hex)
    end
  end
  -- Set last: the mesh and the unit follow the model name in the next frame.
  engine_SetVar(path .. ".spacemodel", d.spacemodel)
  return path
end

log("objects.lua: objects loaded")
