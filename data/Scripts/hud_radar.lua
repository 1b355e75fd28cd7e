-- The HUD's radar, tactical map, indicator lights, lists and kill counter.
-- hud.lua includes this file and calls iHud.BuildRadar with the HUD built;
-- the engine binds "Radar", "Map" and "IndicatorArray" when the desktop
-- uploads, and the scene shows a location's minimap on "TacticMap".

iHudRadar = {
  RadarLeft = 432, RadarTop = 604, RadarSize = 160,
  MapLeft = 824, MapTop = 8, MapSize = 192,
  ListLeft = 8, ListFootTop = 756, ListWidth = 240,
  -- Entry heights: a ship's and a one-row objective's; the gap between lists.
  ListEntryHeight = 18, MissionEntryHeight = 14, ListGap = 4, ListFootImageHeight = 4,
  -- The lights' auto-off times in ms (0: until switched off), by node name.
  AutoOff = {
    itApproach = 3000, itShieldOff = 3000, itArmorOff = 3000, itFire = 2000, itImpact = 1000,
    itMessage = 5000, itMissileApproach = 2000, itMissileDestroy = 2000, itCriticalDamage = 3000,
    itNewMission = 5000, itMissionComplete = 5000, itProtectWarning = 4000, itCheckFormation = 3000,
  },
  -- In index order; the engine binds them by these names.
  Indicators = {
    "itApproach", "itShieldOff", "itShieldOffPermanent", "itShieldDismount", "itArmorOff",
    "itArmorOffPermanent", "itArmorDismount", "itFire", "itCriticalDamageValue", "itAutopilot",
    "itMessage", "itDefendMode", "itAttackMode", "itImpact", "itMissileApproach", "itMissileDestroy",
    "itMineField", "itCriticalDamage", "itRepair", "itFreez", "itSafety", "itOnAim", "itOnGunning",
    "itNewMission", "itMissionComplete", "itProtectWarning", "itFormation", "itCheckFormation",
  },
}

-- Inserts a node under a parent and sets its properties, a list of name and
-- value pairs set in order.
local function add(name, parent, class, settings, pattern)
  engine_Desktop("insert", name, parent, pattern or "", class)
  for i = 1, table.getn(settings), 2 do
    engine_Desktop(name .. "::" .. settings[i], settings[i + 1])
  end
end

-- A bar of two image parts, the filled one first. Every bar's parts share
-- their names, so they are copies of one pattern, never looked up by name.
local function addBar(name, parent, class, settings)
  add(name, parent, class, settings)
  engine_Desktop("insert", "Bar_1", name, "HudBarPart", "TImageNode")
  engine_Desktop("insert", "Bar_2", name, "HudBarPart", "TImageNode")
end

local barColors = {
  "DCOLOR1_100", "FF40E060", "DCOLOR1_50", "FFE0C040", "DCOLOR1_25", "FFE04030",
  "DCOLOR2_100", "60204028", "DCOLOR2_50", "60403818", "DCOLOR2_25", "60401810",
}

local function withBarColors(settings)
  for _, value in ipairs(barColors) do
    table.insert(settings, value)
  end
  return settings
end

-- A list entry's pattern: a flash panel holding the ship's name, its bar
-- and, for targets, its icon.
local function addEntryPattern(kind, holder, barClass, barName, settings)
  local item = kind .. "ListItem"
  local height = tostring(iHudRadar.ListEntryHeight)
  add(item, holder, "TMegaButton", { "WIDTH", tostring(iHudRadar.ListWidth), "HEIGHT", height })
  add(kind .. "FlashPanel", item, "TMegaButton", {
    "WIDTH", tostring(iHudRadar.ListWidth), "HEIGHT", height, "FLASHTIME", "1500", "FLASHFREQUENCY", "120",
    "COLOR", "00000000", "TOGGLEONCOLOR", "60FFFFFF", "TOGGLEOFFCOLOR", "00000000",
  })
  add(kind .. "TextPanel", kind .. "FlashPanel", "TLabelNode", {
    "LEFT", "22", "WIDTH", "130", "HEIGHT", "16", "TEXTWIDTH", "130", "TEXTHEIGHT", "16", "FONTSIZE", "12",
    "TEXTCOLOR", settings.textColor,
  })
  local bar = { "LEFT", "156", "TOP", "6", "WIDTH", "76", "HEIGHT", "6" }
  if barClass == "TAHObjParamBar" then
    table.insert(bar, "PARAMID")
    table.insert(bar, "durability")
  end
  addBar(barName, kind .. "FlashPanel", barClass, withBarColors(bar))
end

function iHudRadar.Build(parent)
  local hud = iHudRadar
  -- Patterns the engine copies; the holder is neither drawn nor ticked.
  local holder = "HudRadarTemplates"
  add(holder, parent, "TMegaButton", { "VISIBLE", "0", "TICKED", "0" })
  add("HudBarPart", holder, "TImageNode", { "IMAGE", "interface/hud_bar" })
  local blip = { "WIDTH", "0", "HEIGHT", "0", "IMAGE", "interface/hud_radar_dot",
                 "SELECTEDIMAGE", "interface/hud_radar_selected", "IMAGESIZE", "11", "BACKIMAGESIZE", "7" }
  local function addBlip(name, image, front, back)
    local settings = {}
    for _, value in ipairs(blip) do
      table.insert(settings, value)
    end
    settings[6] = image
    for _, value in ipairs({ "IMAGECOLOR", front, "BACKCOLOR", back }) do
      table.insert(settings, value)
    end
    add(name, holder, "TRadarNode", settings)
  end
  addBlip("RadarLabel_enemy", "interface/hud_radar_dot", "FFFF5040", "80FF5040")
  addBlip("RadarLabel_friend", "interface/hud_radar_dot", "FF40FF70", "8040FF70")
  addBlip("RadarLabel_Waypoint", "interface/hud_radar_waypoint", "FFFFE040", "80FFE040")
  addBlip("RadarLabel_ShipWaypoint", "interface/hud_radar_waypoint", "FF40C0FF", "8040C0FF")
  add("MapLabel", holder, "TMapNode", {
    "WIDTH", "0", "HEIGHT", "0", "IMAGEWIDTH", "8", "IMAGEHEIGHT", "8", "IMAGELEFT", "-4", "IMAGETOP", "-4",
    "IMAGECOLOR", "FFFFFFFF",
  })
  addEntryPattern("Enemy", holder, "TAHObjParamBar", "EnemyDurabilityBar", { textColor = "FFFF8070" })
  addEntryPattern("Friend", holder, "TAHObjComplexParamBar", "FriendComplexBar", { textColor = "FF80FF90" })
  addEntryPattern("Target", holder, "TAHObjComplexParamBar", "TargetComplexBar", { textColor = "FFFFE080" })
  add("TargetIcon", "TargetFlashPanel", "TImageNode", { "WIDTH", "16", "HEIGHT", "16", "IMAGEWIDTH", "16",
                                                       "IMAGEHEIGHT", "16" })
  add("MissionListItem", holder, "TMegaButton", {
    "WIDTH", tostring(hud.ListWidth), "HEIGHT", tostring(hud.MissionEntryHeight), "TEXTWIDTH", tostring(hud.ListWidth - 8), "TEXTLEFT", "4",
    "TEXTHEIGHT", "60", "FONTSIZE", "12", "TEXTWRAP", "1", "TEXTCOLOR", "FFC8E0FF",
    "FLASHTIME", "3000", "FLASHFREQUENCY", "200", "TOGGLEONTEXTCOLOR", "FFFFFFFF", "TOGGLEOFFTEXTCOLOR", "FF6080A0",
  })

  -- The radar: the objects around the ship, ahead bright, behind dim.
  add("Radar", parent, "TRadar", {
    "LEFT", tostring(hud.RadarLeft), "TOP", tostring(hud.RadarTop), "WIDTH", tostring(hud.RadarSize),
    "HEIGHT", tostring(hud.RadarSize), "IMAGE", "interface/hud_radar_back", "IMAGEWIDTH", tostring(hud.RadarSize),
    "IMAGEHEIGHT", tostring(hud.RadarSize), "IMAGECOLOR", "FFFFFFFF",
  })
  -- Noise over the radar: four frames shown in turn, faint until a splash.
  add("RadarNoise", "Radar", "TNoiseGenerator", { "WIDTH", tostring(hud.RadarSize), "HEIGHT", tostring(hud.RadarSize),
                                                  "BASICNOISELEVEL", "5", "SPLASHTIME", "600" })
  for frame = 0, 3 do
    add("RadarNoise" .. frame, "RadarNoise", "TImageNode", {
      "WIDTH", tostring(hud.RadarSize), "HEIGHT", tostring(hud.RadarSize), "IMAGE", "interface/hud_noise_" .. frame,
      "IMAGEWIDTH", tostring(hud.RadarSize), "IMAGEHEIGHT", tostring(hud.RadarSize), "IMAGEALPHA", "5",
    })
  end

  -- The tactical map: the location's minimap with a marker per object
  -- around the map's centre.
  add("TacticMap", parent, "TImageNode", {
    "LEFT", tostring(hud.MapLeft), "TOP", tostring(hud.MapTop), "WIDTH", tostring(hud.MapSize),
    "HEIGHT", tostring(hud.MapSize), "IMAGE", "interface/hud_minimap", "IMAGEWIDTH", tostring(hud.MapSize),
    "IMAGEHEIGHT", tostring(hud.MapSize), "IMAGECOLOR", "C0FFFFFF",
  })
  add("Map", "TacticMap", "TMap", { "LEFT", tostring(hud.MapSize / 2), "TOP", tostring(hud.MapSize / 2) })

  -- The warning and state lights in two rows, each off until switched on.
  add("IndicatorArray", parent, "TIndicator", { "LEFT", "8", "TOP", "8" })
  for index, name in ipairs(hud.Indicators) do
    local column = math.fmod(index - 1, 14)
    local row = math.floor((index - 1) / 14)
    add(name, "IndicatorArray", "TMegaButton", {
      "LEFT", tostring(column * 20), "TOP", tostring(row * 20), "WIDTH", "16", "HEIGHT", "16",
      "IMAGE", string.format("interface/hud_ind_%02d", index - 1), "IMAGEWIDTH", "16", "IMAGEHEIGHT", "16",
      "IMAGECOLOR", "FFFFFFFF", "VISIBLE", "0",
    })
    local time = hud.AutoOff[name]
    if time then
      engine_Desktop("IndicatorArray::ACTIVEINDICATOR", name)
      engine_Desktop("IndicatorArray::AUTOOFFTIME", tostring(time))
    end
  end
  engine_Desktop("IndicatorArray::INIT")

  -- Four lists stacked from the bottom-left corner up: missions, targets,
  -- friends, enemies; each stands on the one below and re-places the one above.
  -- A list's last entry starts FOOTDISTANCE + FOOTIMAGEHEIGHT above the list
  -- below and is an entry high, so FOOTDISTANCE takes the rest of its height.
  add("HudListFoot", parent, "TLabelNode", { "LEFT", tostring(hud.ListLeft), "TOP", tostring(hud.ListFootTop),
                                             "VISIBLE", "0" })
  local lists = {
    { "MissionList", "TMissionList", "MissionListItem", "mission_", "HudListFoot", "TargetList", hud.MissionEntryHeight },
    { "TargetList", "TTargetList", "TargetListItem", "target_", "MissionList", "FriendList", hud.ListEntryHeight },
    { "FriendList", "TFriendList", "FriendListItem", "friend_", "TargetList", "EnemyList", hud.ListEntryHeight },
    { "EnemyList", "TEnemyList", "EnemyListItem", "enemy_", "FriendList", "", hud.ListEntryHeight },
  }
  for _, list in ipairs(lists) do
    add(list[1], parent, list[2], {
      "LEFT", tostring(hud.ListLeft), "WIDTH", tostring(hud.ListWidth), "VISIBLE", "0",
      "CHILDPATTERN", list[3], "PREFIX", list[4], "FOOTCONTROL", list[5], "HEADCONTROL", list[6],
      "FOOTDISTANCE", tostring(hud.ListGap + list[7] - hud.ListFootImageHeight),
      "BODYIMAGE", "interface/hud_list_body", "FOOTIMAGE", "interface/hud_list_foot",
      "FOOTIMAGEHEIGHT", tostring(hud.ListFootImageHeight), "ADDTIME", "3000",
    })
  end
  engine_Desktop("update", "MissionList", "ADD_MSGID", "itNewMission", "COMPLETE_MSGID", "itMissionComplete")
  engine_Desktop("TargetList::ICONCOLOR", "FFFFE080")

  iHudRadar.FollowObjectives()

  -- The player's kills.
  add("FragCounter", parent, "TFragCounterNode", {
    "LEFT", "968", "TOP", "744", "WIDTH", "48", "HEIGHT", "16", "TEXTWIDTH", "48", "TEXTHEIGHT", "16",
    "FONTSIZE", "14", "TEXTCOLOR", "FFFFD080", "TEXT", "000",
  })
end

-- The mission list follows the player's objectives: a new one is added with
-- its text, a done one flashes and goes, a cleared list empties.
function iHudRadar.FollowObjectives()
  if iHudRadar.Shown ~= nil or AddObjectiveReal == nil then
    return
  end
  iHudRadar.Shown = {}
  local add, done, clear = AddObjectiveReal, DoneObjectiveReal, ClearObjectivesReal
  function AddObjectiveReal(id, text)
    add(id, text)
    if not iHudRadar.Shown[id] then
      iHudRadar.Shown[id] = true
      engine_Desktop("MissionList::MISSIONTEXT", text)
      engine_Desktop("MissionList::ADD", id)
    end
  end
  function DoneObjectiveReal(id)
    done(id)
    if iHudRadar.Shown[id] then
      iHudRadar.Shown[id] = nil
      engine_Desktop("MissionList::MISSIONCOMPLETE", id)
    end
  end
  function ClearObjectivesReal()
    clear()
    iHudRadar.Shown = {}
    engine_Desktop("MissionList::CLEAR")
  end
end

iHud = iHud or {}
-- The markers' readouts with their own classes.
iHud.ReadoutClass = { distance = "TAHRange", speed = "TAHSpeed", counter = "TTargetedCounterNode",
                     bar = "TAHObjComplexParamBar", paramBar = "TAHObjParamBar" }

function iHud.BuildRadar()
  iHudRadar.Build("HUD")
end
