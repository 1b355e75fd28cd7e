-- The HUD's flight panels, built under "HUD" after the markers' HUD: the
-- weapons panel (five gun and five launcher places, the usable item and the
-- on/off palette), the own ship's shield, armour and hull panel, the speed
-- and energy gauges, the target panel with its ship view, and the marks in
-- the middle of the screen (lead mark, kill message, rocket-lock pointer).
-- The engine binds every node here by name when the desktop uploads; the
-- weapons panel and the status engine fill them each frame of play.

iHudControls = {
  GunLeft = 840, GunTop = 420, RocketTop = 548, PlaceWidth = 176, PlaceHeight = 20, PlaceStep = 24,
  ItemLeft = 8, ItemTop = 420,
  ParamsLeft = 604, ParamsTop = 664,
  SpeedLeft = 272, SpeedTop = 600, EnergyLeft = 604, EnergyTop = 500, GaugeSize = 160,
  TargetLeft = 824, TargetTop = 212,
  -- The item panel's entries by functional type.
  ItemNames = { "Repair kit", "Coolant", "Shield cell", "Decoy" },
  On = { color = "50208030", frame = "FF40FF60", text = "FFD0FFD8" },
  Off = { color = "40303030", frame = "FF606060", text = "FF909090" },
}

-- Inserts a node under a parent and sets its properties, a list of name and
-- value pairs set in order.
local function add(name, parent, class, settings)
  engine_Desktop("insert", name, parent, "", class)
  for i = 1, table.getn(settings), 2 do
    engine_Desktop(name .. "::" .. settings[i], settings[i + 1])
  end
end

local function label(settings, size, width, color)
  local all = { "FONTSIZE", tostring(size), "TEXTWIDTH", tostring(width), "TEXTHEIGHT", tostring(size + 4),
    "TEXTCOLOR", color or "FFE8F0FF" }
  for _, v in ipairs(settings) do
    table.insert(all, v)
  end
  return all
end

local function image(name, size, color, settings)
  local all = { "IMAGE", name, "IMAGEWIDTH", tostring(size), "IMAGEHEIGHT", tostring(size),
    "IMAGECOLOR", color }
  for _, v in ipairs(settings or {}) do
    table.insert(all, v)
  end
  return all
end

-- A bar of two image parts, as the radar's lists have them.
local function addBar(name, parent, class, settings)
  add(name, parent, class, settings)
  engine_Desktop("insert", "Bar_1", name, "HudBarPart", "TImageNode")
  engine_Desktop("insert", "Bar_2", name, "HudBarPart", "TImageNode")
end

local barColors = { "DCOLOR1_100", "FF40E060", "DCOLOR1_50", "FFE0C040", "DCOLOR1_25", "FFE04030",
  "DCOLOR2_100", "60204028", "DCOLOR2_50", "60403818", "DCOLOR2_25", "60401810" }

local function withBarColors(settings)
  for _, v in ipairs(barColors) do
    table.insert(settings, v)
  end
  return settings
end

function iHudControls.BuildWeapons(parent)
  local c = iHudControls
  -- The palette: colours only, never drawn.
  add("dataWeaponOn", parent, "TMegaButton", { "VISIBLE", "0", "COLOR", c.On.color, "FRAMECOLOR", c.On.frame,
    "TEXTCOLOR", c.On.text })
  add("dataWeaponOff", parent, "TMegaButton", { "VISIBLE", "0", "COLOR", c.Off.color, "FRAMECOLOR", c.Off.frame,
    "TEXTCOLOR", c.Off.text })
  -- Five places per column; the panel shows the used ones at the bottom.
  for _, column in ipairs({ { "Gun", c.GunTop }, { "Rocket", c.RocketTop } }) do
    for i = 0, 4 do
      local name = column[1] .. "_" .. i
      add(name, parent, "TMegaButton", label({
        "LEFT", tostring(c.GunLeft), "TOP", tostring(column[2] + i * c.PlaceStep),
        "WIDTH", tostring(c.PlaceWidth), "HEIGHT", tostring(c.PlaceHeight), "VISIBLE", "0",
        "TEXTLEFT", "22", "TEXTTOP", "2", "FLASHFREQUENCY", "250",
        "IMAGE", column[1] == "Gun" and "interface/hud_gun" or "interface/hud_rocket",
        "IMAGEWIDTH", "20", "IMAGEHEIGHT", "20", "IMAGECOLOR", "FFFFFFFF", "TEXTECH", "BLEND",
      }, 12, c.PlaceWidth - 24))
      -- The reload bar under the place; IMAGELEFT is its full length.
      add(column[1] .. "_Bar_" .. i, name, "TMegaButton", {
        "LEFT", "22", "TOP", tostring(c.PlaceHeight - 3), "WIDTH", "0", "HEIGHT", "2",
        "IMAGELEFT", tostring(c.PlaceWidth - 24), "COLOR", "00FFFFFF",
      })
    end
  end
  -- The usable item: one entry per functional type, shown one at a time.
  add("Items_Panel_Left", parent, "TMegaButton", { "LEFT", tostring(c.ItemLeft), "TOP", tostring(c.ItemTop),
    "WIDTH", "160", "HEIGHT", "22" })
  for n = 1, 4 do
    local name = "LItems_" .. n
    add(name, "Items_Panel_Left", "TMegaButton", label({
      "WIDTH", "160", "HEIGHT", "22", "VISIBLE", "0", "TEXT", c.ItemNames[n], "TEXTLEFT", "4", "TEXTTOP", "3",
      "COLOR", "40204060", "FRAMECOLOR", "FF6080C0", "FLASHFREQUENCY", "300",
    }, 12, 110))
    add(name .. "_count", name, "TMegaButton", label({ "LEFT", "116", "TOP", "3", "WIDTH", "40", "HEIGHT", "16" },
      12, 40, "FFFFE080"))
  end
end

function iHudControls.BuildParameters(parent)
  local c = iHudControls
  add("ParametersPanel", parent, "TMegaButton", { "LEFT", tostring(c.ParamsLeft), "TOP", tostring(c.ParamsTop),
    "WIDTH", "200", "HEIGHT", "88" })
  -- The backdrop brightens for a moment on every hit.
  add("p_back_icon", "ParametersPanel", "TMegaButton", { "WIDTH", "200", "HEIGHT", "88",
    "IMAGE", "interface/hud_list_body", "IMAGEWIDTH", "200", "IMAGEHEIGHT", "88", "IMAGECOLOR", "FF203040" })
  local rows = { { "sp", "interface/hud_icon_shield", "FF60C0FF" }, { "ap", "interface/hud_icon_armor", "FFFFC060" },
    { "dp", "interface/hud_icon_hull", "FFE0E0E0" } }
  for i, row in ipairs(rows) do
    local top = 6 + (i - 1) * 27
    add(row[1] .. "_icon", "ParametersPanel", "TMegaButton", image(row[2], 20, row[3], {
      "LEFT", "6", "TOP", tostring(top), "WIDTH", "20", "HEIGHT", "20", "TEXTECH", "BLEND" }))
    add(row[1] .. "_label", "ParametersPanel", "TMegaButton", label({ "LEFT", "32", "TOP", tostring(top + 2),
      "WIDTH", "44", "HEIGHT", "16", "TEXTALIGN", "RIGHT" }, 13, 44, row[3]))
    addBar(row[1] .. "_bar", "ParametersPanel", "TActiveHelperBar", withBarColors({
      "LEFT", "84", "TOP", tostring(top + 7), "WIDTH", "108", "HEIGHT", "6" }))
  end
end

-- A gauge: the arc image and the nodes the engine places along it.
local function addGauge(name, parent, left, top)
  local size = iHudControls.GaugeSize
  add(name, parent, "TMegaButton", { "LEFT", tostring(left), "TOP", tostring(top), "WIDTH", tostring(size),
    "HEIGHT", tostring(size) })
  add(name .. "_back", name, "TMegaButton", image("interface/hud_gauge", size, "40FFFFFF", {
    "WIDTH", tostring(size), "HEIGHT", tostring(size), "TEXTECH", "BLEND" }))
  return size
end

function iHudControls.BuildGauges(parent)
  local c = iHudControls
  local size = addGauge("SpeedGauge", parent, c.SpeedLeft, c.SpeedTop)
  local function arc(name, parent, color)
    add(name, parent, "TMegaButton", image("interface/hud_gauge", size, color, {
      "WIDTH", tostring(size), "HEIGHT", tostring(size), "TEXTECH", "BLEND" }))
  end
  arc("bar_Speed", "SpeedGauge", "FF40C0FF")
  -- The engine setting and its limit: 4-pixel bands of the same arc.
  arc("point_Speed", "SpeedGauge", "FFFFFFFF")
  arc("point_MaxSpeed", "SpeedGauge", "FFFF6040")
  add("ForsageTransporant", "SpeedGauge", "TMegaButton", image("interface/hud_gauge", size, "FFFF9020", {
    "WIDTH", tostring(size), "HEIGHT", tostring(size), "TEXTECH", "BLEND", "VISIBLE", "0" }))
  for _, name in ipairs({ "P_SpeedValue", "MinSpeed", "cur_MaxSpeed" }) do
    add(name, "SpeedGauge", "TMegaButton", label({ "WIDTH", "48", "HEIGHT", "16" }, name == "P_SpeedValue" and 14 or 11,
      48, name == "cur_MaxSpeed" and "FFFF8060" or "FFE8F0FF"))
  end
  add("MaxSpeed", "SpeedGauge", "TMegaButton", label({ "LEFT", "90", "TOP", "0", "WIDTH", "60", "HEIGHT", "16" },
    11, 60))
  add("MachSpeedIcon", "SpeedGauge", "TMegaButton", label({ "LEFT", "90", "TOP", tostring(size - 20), "WIDTH", "64",
    "HEIGHT", "16", "TEXT", "MATCH", "VISIBLE", "0", "FLASHFREQUENCY", "200" }, 12, 64, "FF80FFA0"))

  addGauge("EnergyGauge", parent, c.EnergyLeft, c.EnergyTop)
  -- panel_Energy holds the gauge's colour; "Overheat" its colour when too hot.
  add("panel_Energy", "EnergyGauge", "TMegaButton", { "VISIBLE", "0", "IMAGECOLOR", "FF60FF80" })
  arc("bar_Energy", "EnergyGauge", "FF60FF80")
  add("P_PowerValue", "EnergyGauge", "TMegaButton", label({ "WIDTH", "48", "HEIGHT", "16" }, 14, 48))
  add("MaxEnergy", "EnergyGauge", "TMegaButton", label({ "LEFT", "90", "TOP", "0", "WIDTH", "60", "HEIGHT", "16" },
    11, 60))
  add("Overheat", "EnergyGauge", "TMegaButton", label({ "LEFT", "90", "TOP", tostring(size - 20), "WIDTH", "70",
    "HEIGHT", "16", "TEXT", "OVERHEAT", "VISIBLE", "0", "TOGGLEONTEXTCOLOR", "FFFF4020" }, 12, 70, "FFFF4020"))
end

function iHudControls.BuildTarget(parent)
  local c = iHudControls
  add("TargetPanel", parent, "TMegaButton", { "LEFT", tostring(c.TargetLeft), "TOP", tostring(c.TargetTop),
    "WIDTH", "192", "HEIGHT", "150", "COLOR", "30102030", "FRAMECOLOR", "80406080" })
  add("TargetAnimationPanel", "TargetPanel", "TMegaButton", label({ "LEFT", "0", "TOP", "60", "WIDTH", "192",
    "HEIGHT", "20", "TEXT", "NO TARGET", "TEXTALIGN", "CENTER", "FLASHFREQUENCY", "600", "FLASH", "1" }, 12, 192,
    "FF6080A0"))
  add("EnemyShipInfo", "TargetPanel", "TMegaButton", { "WIDTH", "192", "HEIGHT", "150", "VISIBLE", "0" })
  add("ShipName", "EnemyShipInfo", "TMegaButton", label({ "LEFT", "6", "TOP", "4", "WIDTH", "180", "HEIGHT", "18" },
    14, 180, "FFFF8060"))
  add("TargetViewport", "EnemyShipInfo", "TViewportNode", { "LEFT", "6", "TOP", "26", "WIDTH", "96", "HEIGHT", "72",
    "VISIBLE", "0" })
  local rows = { { "SpeedValue", "speed" }, { "RangeValue", "range" } }
  for i, row in ipairs(rows) do
    add(row[1] .. "_caption", "EnemyShipInfo", "TMegaButton", label({ "LEFT", "108", "TOP", tostring(26 + (i - 1) * 36),
      "WIDTH", "80", "HEIGHT", "14", "TEXT", row[2] }, 10, 80, "FF8090A0"))
    add(row[1], "EnemyShipInfo", "TMegaButton", label({ "LEFT", "108", "TOP", tostring(40 + (i - 1) * 36),
      "WIDTH", "80", "HEIGHT", "18" }, 14, 80))
  end
  for i, name in ipairs({ "TargetShieldBar", "TargetArmorBar", "TargetDurabilityBar" }) do
    addBar(name, "EnemyShipInfo", "TAHObjParamBar", withBarColors({ "LEFT", "6", "TOP", tostring(106 + (i - 1) * 12),
      "WIDTH", "180", "HEIGHT", "6" }))
  end
end

function iHudControls.BuildMarks(parent)
  add("Deflection", parent, "TMegaButton", image("interface/hud_deflection", 24, "FFFF6040", {
    "WIDTH", "24", "HEIGHT", "24", "VISIBLE", "0", "TEXTECH", "BLEND" }))
  add("KillMessage", parent, "TMegaButton", label({ "LEFT", "362", "TOP", "250", "WIDTH", "300", "HEIGHT", "24",
    "TEXT", "TARGET DESTROYED", "TEXTALIGN", "CENTER", "VISIBLE", "0" }, 18, 300, "FFFFC040"))
  -- The pointer's place is the marker's centre, where its image's centre goes.
  add("RocketLockAnimPointer", parent, "TMovingNode", image("interface/hud_lock", 32, "FFFF2020", {
    "WIDTH", "32", "HEIGHT", "32", "IMAGELEFT", "-16", "IMAGETOP", "-16", "VISIBLE", "0", "TEXTECH", "BLEND",
    "SPEED", "400", "APPROACHDIST", "200" }))
end

-- Every panel under the parent; the bars take the radar's bar-part pattern,
-- so the radar's part is built first.
function iHudControls.Build(parent)
  iHudControls.BuildWeapons(parent)
  iHudControls.BuildParameters(parent)
  iHudControls.BuildGauges(parent)
  iHudControls.BuildTarget(parent)
  iHudControls.BuildMarks(parent)
end

iHud = iHud or {}
function iHud.BuildControls()
  iHudControls.Build("HUD")
end

-- The HUD's sounds by event, as the engine names them to play_ex.
i_sound = i_sound or {}
i_sound.event_weapon_select = i_sound.event_weapon_select or "select"
i_sound.event_missile_select = i_sound.event_missile_select or "select"
i_sound.event_packet_use = i_sound.event_packet_use or "confirm"
i_sound.event_collision = i_sound.event_collision or "warning"
i_sound.event_incoming_missile = i_sound.event_incoming_missile or "alarm"
i_sound.event_mine_field = i_sound.event_mine_field or "warning"
i_sound.event_on_aim = i_sound.event_on_aim or "warning"
i_sound.event_critical_damage = i_sound.event_critical_damage or "alarm"

-- The warnings come every frame their condition holds: a warning sound
-- starts again only once it has played out (its length in game time).
iHudControls.Repeating = { warning = true, alarm = true }
iHudControls.PlayingUntil = {}
do
  local playSound = play_ex
  function play_ex(name)
    if iHudControls.Repeating[name] then
      local now = gameTime or 0
      local untilTime = iHudControls.PlayingUntil[name]
      if untilTime ~= nil and now < untilTime then
        return
      end
      iHudControls.PlayingUntil[name] = now + math.max(tonumber(engine_SoundLength(SOUNDS .. name .. ".wav")) or 0, 500)
    end
    playSound(name)
  end
end

-- The status engine passes the nearest incoming rocket's distance in km,
-- as text with two decimals; the rocket-approach light's caption shows it.
function showDistanceToRocket(km)
  iHudControls.RocketDistance = km
  engine_Desktop("itMissileApproach::TEXT", km)
end
