-- The heads-up display as the scripts build it: the hidden "HUD" tree with
-- the marker layer "spaceAH" and its three layers, the markers' templates
-- (copied by the engine for every tracked object), the field-of-view
-- variator and both timers. The radar, the maps, the indicators and the
-- lists come from "hud_radar.lua" when it is there. iHud.Show and
-- iHud.Hide switch the whole display; iHud.Track marks an object by the
-- player's attitude toward it.

iHud = iHud or {}

-- Readout classes of the markers' frames; hud_radar.lua sets the readout
-- nodes' own classes when it has them (any button takes an object).
iHud.ReadoutClass = iHud.ReadoutClass or {
  distance = "TMegaButton",
  speed = "TMegaButton",
  bar = "TMegaButton",
  counter = "TMegaButton",
}

-- Colours of the kinds (IMAGECOLOR): the frames are white on black and drawn
-- added, so the colour is the frame's.
iHud.Colors = {
  enemy = "FFFF4030",
  friend = "FF40FF60",
  neutral = "FFE0E0E0",
  waypoint = "FF40C0FF",
  mine = "FFFFC040",
  rocket = "FFFF8000",
}

iHud.FrameSize = 48        -- the helper frame's side in the templates
iHud.ActiveFrameSize = 56  -- the selected frame's full side
iHud.PointerSize = 24      -- the edge pointers' side; half of it is the edge margin

local function addNode(name, parent, class, settings, pattern)
  engine_Desktop("insert", name, parent, pattern or "", class)
  for i = 1, table.getn(settings), 2 do
    engine_Desktop(name .. "::" .. settings[i], settings[i + 1])
  end
end
iHud.AddNode = addNode

-- Children of a template are built under names of their own (the
-- template's name, "_" and the child's) and take the names the markers look
-- up once the template is complete, as every template has the same ones.
local renames = {}
local function addChild(template, name, parent, class, settings)
  addNode(template .. "_" .. name, parent, class, settings)
  table.insert(renames, { template .. "_" .. name, name })
end
local function finishTemplate()
  for _, pair in ipairs(renames) do
    engine_Desktop(pair[1] .. "::NAME", pair[2])
  end
  renames = {}
end

-- A square of that side centred on the marker's place.
local function square(size, settings)
  local all = { "LEFT", tostring(-size / 2), "TOP", tostring(-size / 2), "WIDTH", tostring(size),
    "HEIGHT", tostring(size), "IMAGEWIDTH", tostring(size), "IMAGEHEIGHT", tostring(size) }
  for _, v in ipairs(settings) do
    table.insert(all, v)
  end
  return all
end

-- The four frames every marker has, hidden until its state shows one.
local function addFrames(template, color, withText)
  addChild(template, "HelperFrame", template, "TMegaButton", square(iHud.FrameSize, {
    "VISIBLE", "0", "IMAGE", "interface/hud_frame", "IMAGECOLOR", color, "TEXTECH", "BLEND",
  }))
  local active = { "VISIBLE", "0", "ALPHATIME", "300", "IMAGE", "interface/hud_frame_active",
    "IMAGECOLOR", color, "TEXTECH", "BLEND" }
  if withText then
    for _, v in ipairs({ "TEXTCOLOR", color, "FONTSIZE", "12", "TEXTWIDTH", "200", "TEXTHEIGHT", "16" }) do
      table.insert(active, v)
    end
  end
  addChild(template, "ActiveFrame", template, "TMegaButton", square(iHud.ActiveFrameSize, active))
  for _, name in ipairs({ "HelperPointer", "ActivePointer" }) do
    addChild(template, name, template, "TMegaButton", square(iHud.PointerSize, {
      "VISIBLE", "0", "IMAGE", "interface/hud_pointer", "IMAGECOLOR", color, "TEXTECH", "BLEND",
      "FLASHFREQUENCY", "150",
    }))
  end
end

-- A readout under a frame: a label of the readout's class below it.
local function addReadout(template, under, name, class, top)
  addChild(template, name, template .. "_" .. under, class, {
    "LEFT", "0", "TOP", tostring(top), "WIDTH", "80", "HEIGHT", "14",
    "TEXTCOLOR", "FFE8F0FF", "FONTSIZE", "11", "TEXTWIDTH", "80", "TEXTHEIGHT", "14",
  })
end

-- Each bar shows its own statistic ("Durability" the durability, ...)
-- where the readouts have a bar of one statistic.
local function addBars(template, under, names)
  for i, name in ipairs(names) do
    local settings = {
      "LEFT", "0", "TOP", tostring(iHud.ActiveFrameSize + 2 + (i - 1) * 5),
      "WIDTH", tostring(iHud.ActiveFrameSize), "HEIGHT", "3", "COLOR", "40FFFFFF", "VISIBLE", "0",
    }
    local class = iHud.ReadoutClass.paramBar or iHud.ReadoutClass.bar
    if iHud.ReadoutClass.paramBar ~= nil then
      table.insert(settings, "PARAMID")
      table.insert(settings, string.lower(name))
    end
    addChild(template, name, template .. "_" .. under, class, settings)
    -- The bar's two fills (the value and its second part).
    for k = 1, 2 do
      addChild(template, name .. "_Bar_" .. k, template .. "_" .. name, "TImageNode", {
        "LEFT", "0", "TOP", "0", "WIDTH", tostring(iHud.ActiveFrameSize), "HEIGHT", "3",
        "COLOR", k == 1 and "C0FFFFFF" or "6040A0FF",
      })
      renames[table.getn(renames)][2] = "Bar_" .. k
    end
  end
end

-- A marker template under "HUDTemplates": the class's settings, its frames
-- and readouts. Templates stay visible themselves (their copies are), the
-- hidden parent keeps them off the screen.
local function addTemplate(name, class, color, settings, withText)
  addNode(name, "HUDTemplates", class, settings)
  engine_Desktop("update", name, "WIDTH", tostring(iHud.FrameSize), "HEIGHT", tostring(iHud.FrameSize),
    "IMAGELEFT", tostring(iHud.ActiveFrameSize), "IMAGETOP", tostring(iHud.ActiveFrameSize))
  addFrames(name, color, withText)
end

local sized = { "MINRADIUS", "32", "MAXRADIUS", "64", "OUTRADIUS", "20", "ANITIMER", "300", "MAXDIST", "30000" }

function iHud.BuildTemplates()
  local R = iHud.ReadoutClass
  addNode("HUDTemplates", "HUD", "TMegaButton", { "VISIBLE", "0" })

  addTemplate("TWPHelper", "TAHWaypoint", iHud.Colors.waypoint, { "FADEDIST", "3000", "MINDIST", "150" }, true)
  addReadout("TWPHelper", "ActiveFrame", "W_Distance", R.distance, iHud.ActiveFrameSize + 2)
  finishTemplate()

  addTemplate("TNSHelper", "TShipHelper", iHud.Colors.neutral, sized, true)
  addBars("TNSHelper", "ActiveFrame", { "Durability", "Armor" })
  addReadout("TNSHelper", "ActiveFrame", "F_Distance", R.distance, iHud.ActiveFrameSize + 14)
  addReadout("TNSHelper", "ActiveFrame", "F_Speed", R.speed, iHud.ActiveFrameSize + 28)
  finishTemplate()

  addTemplate("TFSHelper", "TShipHelper", iHud.Colors.friend, sized, true)
  addBars("TFSHelper", "ActiveFrame", { "Durability", "Armor", "Shield" })
  addReadout("TFSHelper", "ActiveFrame", "F_Distance", R.distance, iHud.ActiveFrameSize + 19)
  addReadout("TFSHelper", "ActiveFrame", "F_Speed", R.speed, iHud.ActiveFrameSize + 33)
  addReadout("TFSHelper", "ActivePointer", "APF_Distance", R.distance, iHud.PointerSize)
  addReadout("TFSHelper", "HelperFrame", "TargetedCounter", R.counter, iHud.FrameSize)
  finishTemplate()

  addTemplate("TESHelper", "TEnemyShipHelper", iHud.Colors.enemy, sized, true)
  addBars("TESHelper", "ActiveFrame", { "Durability", "Armor", "Shield" })
  addReadout("TESHelper", "ActiveFrame", "e_Distance", R.distance, iHud.ActiveFrameSize + 19)
  addReadout("TESHelper", "ActiveFrame", "e_Speed", "TMegaButton", iHud.ActiveFrameSize + 33)
  addReadout("TESHelper", "ActivePointer", "APE_Distance", R.distance, iHud.PointerSize)
  addChild("TESHelper", "_RocketLock", "TESHelper_ActiveFrame", "TMegaButton", {
    "LEFT", tostring(iHud.ActiveFrameSize / 2 - 16), "TOP", tostring(iHud.ActiveFrameSize / 2 - 16),
    "WIDTH", "32", "HEIGHT", "32", "VISIBLE", "0",
    "IMAGE", "interface/hud_lock", "IMAGEWIDTH", "32", "IMAGEHEIGHT", "32", "IMAGECOLOR", "FFFF2020", "TEXTECH", "BLEND",
  })
  for _, name in ipairs({ "AttackPlayerShip", "AttackFriendShip" }) do
    addChild("TESHelper", name, "TESHelper_HelperFrame", "TMegaButton", {
      "LEFT", name == "AttackPlayerShip" and "-8" or tostring(iHud.FrameSize),
      "TOP", "-8", "WIDTH", "8", "HEIGHT", "8", "COLOR", name == "AttackPlayerShip" and "FFFF2020" or "FFFFC020",
      "VISIBLE", "0",
    })
  end
  for i = 1, 10 do
    addChild("TESHelper", "_tg_" .. i, "TESHelper_HelperFrame", "TMegaButton", {
      "LEFT", tostring((i - 1) * 5), "TOP", tostring(iHud.FrameSize + 2),
      "WIDTH", "3", "HEIGHT", "3", "COLOR", "FFFFFF40", "VISIBLE", "0",
    })
  end

  finishTemplate()

  addTemplate("TMineHelper", "TMineHelper", iHud.Colors.mine, sized, false)
  finishTemplate()
  addTemplate("TEnemyRocketHelper", "TRocketHelper", iHud.Colors.rocket,
    { "MINRADIUS", "16", "MAXRADIUS", "32", "OUTRADIUS", "10", "ANITIMER", "200", "MAXDIST", "8000" }, false)
  finishTemplate()
end

-- The whole HUD, hidden until the flight shows it.
function iHud.Build()
  addNode("HUD", "desktop", "TMegaButton", { "VISIBLE", "0" })
  addNode("spaceAH", "HUD", "TAHLayer", {})
  for _, layer in ipairs({ "WaypointAHLayer", "FriendAHLayer", "EnemyAHLayer" }) do
    addNode(layer, "spaceAH", "TMegaButton", {})
  end
  iHud.BuildTemplates()
  addNode("FOVVariator", "HUD", "TVarFOV", { "TIME", "500", "BEGINVALUE", "60", "ENDVALUE", "60" })
  addNode("CountdownTimer", "HUD", "TGameTimer", {
    "LEFT", "462", "TOP", "8", "WIDTH", "100", "HEIGHT", "20", "COUNTDOWN", "1", "VISIBLE", "0",
    "TEXTCOLOR", "FFFFC040", "FONTSIZE", "18", "TEXTALIGN", "CENTER", "TEXTWIDTH", "100", "TEXTHEIGHT", "20",
  })
  -- The game clock stands hidden until a game starts it.
  addNode("GameTimer", "HUD", "TGameTimer", {
    "VISIBLE", "0", "LEFT", "940", "TOP", "8", "WIDTH", "80", "HEIGHT", "18",
    "TEXTCOLOR", "FFE8F0FF", "FONTSIZE", "14", "TEXTWIDTH", "80", "TEXTHEIGHT", "18",
  })
  if iHud.BuildRadar then
    iHud.BuildRadar()
  end
end

function iHud.Show()
  engine_Desktop("HUD::VISIBLE", "1")
end

function iHud.Hide()
  engine_Desktop("HUD::VISIBLE", "0")
end

-- The marker kind of an object by the player's attitude toward its
-- faction: below 50 an enemy, above a friend, else neutral.
function iHud.KindOf(name)
  local ship = player and player.ship
  if ship == nil or engine_IsVar("obj." .. name .. ".fraction") == 0 then
    return "NEUTRAL"
  end
  local mine = engine_GetVar("obj." .. ship .. ".fraction")
  local theirs = engine_GetVar("obj." .. name .. ".fraction")
  if mine == "" or theirs == "" or engine_IsVar("fractions." .. mine .. ".attitudes." .. theirs) == 0 then
    return "NEUTRAL"
  end
  local attitude = tonumber(engine_GetVar("fractions." .. mine .. ".attitudes." .. theirs)) or 50
  if attitude < 50 then
    return "ENEMY"
  elseif attitude > 50 then
    return "FRIEND"
  end
  return "NEUTRAL"
end

-- The objects tracked, by name, with the kind of their marker; those
-- waiting for their marker, with the script ticks left to wait.
iHud.tracked = iHud.tracked or {}
iHud.pending = iHud.pending or {}
iHud.targets = iHud.targets or {}  -- true for a mission's targets
iHud.listed = iHud.listed or {}    -- the list holding an object's entry

-- Kinds whose markers have a blip on the radar, and a mark on the tactical
-- map in their colour.
local withBlip = { ENEMY = true, FRIEND = true, WAYPOINT = true }
local onMap = { ENEMY = "FFFF5040", FRIEND = "FF40FF70", NEUTRAL = "FFC0C0C0" }
local shots = { ENEMYROCKET = true, FRIENDMINE = true }

-- A marker and a radar blip for the object named, by attitude (or the kind
-- given); once per object. The marker comes two script ticks later: an
-- object made this frame has no render unit yet for the marker to follow.
-- A mission's target goes to the target list, where N picks the next one;
-- other enemies and friends go to their lists.
function iHud.Track(name, kind, target)
  if iHud.tracked[name] ~= nil or engine_IsVar("obj." .. name) ~= 1 then
    return
  end
  iHud.tracked[name] = kind or iHud.KindOf(name)
  iHud.pending[name] = 2
  iHud.targets[name] = target
end

-- The HUD list an object's entry goes to, nil for none.
local function listOf(name, kind)
  if iHudRadar == nil then
    return nil
  elseif iHud.targets[name] then
    return "TargetList"
  end
  return ({ ENEMY = "EnemyList", FRIEND = "FriendList" })[kind]
end

-- The marker goes (a marker whose object went would stand frozen where it
-- was last seen), and the blip with it.
function iHud.Untrack(name)
  local kind = iHud.tracked[name]
  if kind == nil then
    return
  end
  iHud.tracked[name] = nil
  iHud.targets[name] = nil
  if iHud.pending[name] ~= nil or shots[kind] then
    -- A rocket's or mine's marker goes with its object.
    iHud.pending[name] = nil
    return
  end
  if iHud.listed[name] ~= nil then
    engine_Desktop(iHud.listed[name] .. "::REMOVE", name)
    iHud.listed[name] = nil
  end
  engine_Desktop(name .. "::HELPEROFF", "1")
  if withBlip[kind] then
    engine_Desktop("delete", "RadarMarker_" .. name)
  end
  if onMap[kind] then
    engine_Serv("MAP", "DEL", "MapMark_" .. name)
  end
end

-- The player's ship on the tactical map: its mark follows the ship the
-- player flies.
function iHud.MapPlayer()
  local ship = player and player.ship
  if scene == nil or not scene.InGame() then
    ship = nil
  end
  if ship == iHud.mapped then
    return
  end
  if iHud.mapped ~= nil then
    engine_Serv("MAP", "DEL", "MapMark_player")
  end
  iHud.mapped = ship
  if ship ~= nil and engine_IsVar("obj." .. ship) == 1 then
    engine_Serv("MAP", "ADD", "MapMark_player", "MapLabel", ship)
    engine_Desktop("MapMark_player::IMAGECOLOR", "FFFFFFFF")
  end
end

-- Rockets flying at the player's ship get markers: the ship lists them in
-- its "targetedRocketList" (a link named by each rocket), looked over four
-- times a second.
iHud.ShotWatchMs = 250
iHud.shotWait = 0
function iHud.WatchShots(ms)
  iHud.shotWait = iHud.shotWait - ms
  local ship = iHud.mapped
  if iHud.shotWait > 0 or ship == nil then
    return
  end
  iHud.shotWait = iHud.ShotWatchMs
  local list = "obj." .. ship .. ".targetedRocketList"
  if engine_IsVar(list) ~= 1 then
    return
  end
  local listing = loadstring("return " .. tostring(engine_GetTable(list)))
  for _, name in ipairs(listing and listing() or {}) do
    if iHud.tracked[name] == nil and engine_IsVar("obj." .. name) == 1
        and engine_GetVar("obj." .. name .. ".isDestroyed") == "0" then
      iHud.Track(name, "ENEMYROCKET")
    end
  end
end

-- A mine as it is laid (the engine calls this with its handle): the
-- player's side's mines get markers while a game is on.
iActiveHelpers = iActiveHelpers or {}
function iActiveHelpers.i_AddMineAHHers(handle)
  if iHud.mapped == nil then
    return
  end
  local name = engine_GetId(handle)
  if engine_IsVar("obj." .. name) == 1 and engine_GetVar("obj." .. name .. ".fraction") == "player" then
    iHud.Track(name, "FRIENDMINE")
  end
end

-- Markers of objects that went since the last tick go; those waiting come.
function iHud.Tick(ms)
  for name, kind in pairs(iHud.tracked) do
    -- A spent rocket or mine waits in its pool, out of "obj" or destroyed.
    if engine_IsVar("obj." .. name) ~= 1 or (shots[kind] and engine_GetVar("obj." .. name .. ".isDestroyed") ~= "0") then
      iHud.Untrack(name)
    end
  end
  for name, ticks in pairs(iHud.pending) do
    if ticks > 1 then
      iHud.pending[name] = ticks - 1
    else
      iHud.pending[name] = nil
      local kind = iHud.tracked[name]
      engine_Serv("HELPER", "ADD", kind, tostring(engine_GetHex("obj." .. name)))
      if onMap[kind] then
        engine_Serv("MAP", "ADD", "MapMark_" .. name, "MapLabel", name)
        engine_Desktop("MapMark_" .. name .. "::IMAGECOLOR", onMap[kind])
      end
      local list = listOf(name, kind)
      if list ~= nil then
        engine_Desktop(list .. "::ADD", name)
        iHud.listed[name] = list
      end
    end
  end
  iHud.MapPlayer()
  iHud.WatchShots(ms)
end

-- The game ends: every marker goes and the HUD hides.
function iHud.Clear()
  for name in pairs(iHud.tracked) do
    iHud.Untrack(name)
  end
  if iHud.mapped ~= nil then
    engine_Serv("MAP", "DEL", "MapMark_player")
    iHud.mapped = nil
  end
  engine_Serv("TIMER", "STOP")
  iHud.Hide()
end

-- The HUD's sounds by event, as the engine names them to play_ex.
i_sound = i_sound or {}
i_sound.event_target_lock = i_sound.event_target_lock or "target_lock"

-- The middle click on a marker's frame selects its object.
function setVar(path, value)
  engine_SetVar(path, value)
end

-- The radar's, the maps', the indicators' and the lists' part, when present.
do
  local radar = io.open(SCRIPTS .. "hud_radar.lua", "r")
  if radar ~= nil then
    radar:close()
    engine_Include(SCRIPTS .. "hud_radar.lua")
  end
end
