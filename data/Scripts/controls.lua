-- The player's controls in flight: hot-key nodes under one full-screen node
-- whose mouse hooks fire the guns (left button) and select the enemy nearest
-- the cursor (middle button). The node is enabled only while the
-- player flies (a ship, the menu and every page closed), and the desktop is
-- in its game mode then, so mouse motion steers the ship; otherwise it is in
-- the shell mode and the keys are the menu's.

local function serv(...)
  local args = arg
  return function()
    engine_Serv(unpack(args))
  end
end

iControls = {
  -- Each key: its hot-key text, what its press does and, for a key that is
  -- held, what its release does.
  Keys = {
    { "SPACE", function() iControls.Fire(true) end, function() iControls.Fire(false) end },
    { "1", serv("GUNS", "SELECT", "0") },
    { "2", serv("GUNS", "SELECT", "1") },
    { "3", serv("GUNS", "SELECT", "2") },
    { "4", serv("GUNS", "SELECT", "3") },
    { "5", serv("GUNS", "SELECT", "4") },
    { "Q", serv("GUNS", "REVOLVE") },
    { "G", serv("GUNS", "PRESET", "1") },  -- the guns of group 1 together (both light guns)
    { "R", serv("ROCKETS", "LAUNCH") },
    { "TAB", serv("ROCKETS", "REVOLVE") },
    { "E", serv("USESLOT", "USE") },
    { "W", serv("SHIP", "SPEED", "UP") },
    { "S", serv("SHIP", "SPEED", "DOWN") },
    { "X", serv("TARGET", "MATCHSPEED") },
    { "F", serv("SHIP", "FORCING", "ON"), serv("SHIP", "FORCING", "OFF") },
    { "M", serv("SHIP", "MODE", "TURN") },
    { "A", serv("PHYSICS", "SHIP", "STRAFELEFT"), serv("PHYSICS", "SHIP", "STRAFESTOP") },
    { "D", serv("PHYSICS", "SHIP", "STRAFERIGHT"), serv("PHYSICS", "SHIP", "STRAFESTOP") },
    { "Z", serv("PHYSICS", "SHIP", "ROTATELEFT"), serv("PHYSICS", "SHIP", "STOPROTATE") },
    { "C", serv("PHYSICS", "SHIP", "ROTATERIGHT"), serv("PHYSICS", "SHIP", "STOPROTATE") },
    { "T", serv("TARGET", "NEXTENEMY") },
    { "Y", serv("TARGET", "NEXTFRIEND") },
    { "N", function() engine_Desktop("TargetList::SELECTNEXT") end },
    -- Calls to the ships of the player's side: help against an attacker,
    -- assist on the target.
    { "H", function() engine_Execute("player.sayHelp") end },
    { "B", function() engine_Execute("player.sayAssist") end },
    -- The cockpit view, and looking round in it.
    { "V", function() iControls.Cockpit() end },
    { "LEFT", function() iControls.Look("left") end },
    { "RIGHT", function() iControls.Look("right") end },
    { "UP", function() iControls.Look("up") end },
    { "DOWN", function() iControls.Look("down") end },
    { "HOME", function() iControls.Look("center") end },
    -- A joystick: the stick steers as the mouse does; its first button
    -- fires, the second launches, the third picks the next enemy, and the
    -- throttle slider steps the engine.
    { "JOYSTICK_BUTTON0", function() iControls.Fire(true) end, function() iControls.Fire(false) end },
    { "JOYSTICK_BUTTON1", serv("ROCKETS", "LAUNCH") },
    { "JOYSTICK_BUTTON2", serv("TARGET", "NEXTENEMY") },
    { "JOYSTICK_SLIDER0_UP", serv("SHIP", "SPEED", "UP") },
    { "JOYSTICK_SLIDER0_DOWN", serv("SHIP", "SPEED", "DOWN") },
  },
  -- The stick's motion at full deflection, in mouse counts per 100 ms, while
  -- the settings table holds none ("jSensitivity" 0): with the mouse's
  -- sensitivity it turns the ship at its fastest.
  StickSensitivity = 40,
  -- The mouse's steering is its motion averaged over this many ms.
  MouseTime = 50,
  flying = false,
  firing = false,
  held = {},  -- the held keys by their place in Keys
}

function iControls.Build()
  iRootMenu.AddNode("Controls", "desktop", "TMegaButton", {
    "LEFT", "0", "TOP", "0", "WIDTH", "1024", "HEIGHT", "768", "ENABLED", "0",
    "ONLMOUSEDOWN", "iControls.Fire(true)", "ONLMOUSEUP", "iControls.Fire(false)",
    "ONMMOUSEDOWN", "engine_Serv('TARGET', 'NEARENEMY')",
    "ONTICK", "iControls.Watch()", "TICKTIME", "100",
  })
  for i = 1, table.getn(iControls.Keys) do
    iRootMenu.AddNode("ControlsKey" .. i, "Controls", "THotKeyNode", {
      "HOTKEY", iControls.Keys[i][1], "ONKEYDOWN", "iControls.KeyDown(" .. i .. ")",
      "ONKEYUP", "iControls.KeyUp(" .. i .. ")",
    })
  end
end

function iControls.KeyDown(index)
  local key = iControls.Keys[index]
  if key[3] ~= nil then
    iControls.held[index] = true
  end
  key[2]()
end

function iControls.KeyUp(index)
  if iControls.held[index] then
    iControls.held[index] = nil
    iControls.Keys[index][3]()
  end
end

-- The cockpit view on and off; it comes on looking ahead.
function iControls.Cockpit()
  if engine_GetVar("player.isCockpitMode") == "1" then
    engine_Execute("player", "cockpitOff")
  else
    engine_Execute("player.cockpit", "center", "0")
    engine_Execute("player", "cockpitOn")
  end
end

-- A look step in the cockpit (none outside it).
function iControls.Look(way)
  if engine_GetVar("player.isCockpitMode") == "1" then
    engine_Execute("player.cockpit", way, "0.25")
  end
end

-- The guns fire while the button or Space is held; a press of the other
-- meanwhile changes nothing.
function iControls.Fire(on)
  if on == iControls.firing then
    return
  end
  iControls.firing = on
  engine_Serv("GUNS", on and "SHOOTON" or "SHOOTOFF")
end

-- The player flies while a game runs, its ship stands and neither the menu
-- nor a page is open.
function iControls.InFlight()
  return scene ~= nil and scene.InGame() and not iRootMenu.shown and iPages.open == nil
end

-- The interface's texts are drawn over every panel: the HUD's would show
-- through a page, so it steps aside while one is open in a game (and stays
-- away while a mission's end shows).
function iControls.WatchPages()
  local inGame = scene ~= nil and scene.InGame()
  local covered = inGame and iPages.open ~= nil
  if covered == iControls.covered then
    return
  end
  iControls.covered = covered
  if covered then
    iHud.Hide()
  elseif inGame and scene.endAt == nil then
    iHud.Show()
  end
end

-- Follows the game in and out of flight, on every tick of the controls' node.
function iControls.Watch()
  iControls.WatchPages()
  local flying = iControls.InFlight()
  if flying == iControls.flying then
    return
  end
  iControls.flying = flying
  if flying then
    iControls.ApplyMouse()
    engine_Desktop("desktop::INVERSION", "1")
    engine_Serv("DESKTOP", "MODE", "IMGAME")
    engine_Serv("CURSOR", "CHANGE", "CursorCross")
    engine_Serv("CURSOR", "SETPOS", "511", "383")
    engine_Desktop("Controls::ENABLED", "1")
    return
  end
  -- The keys and button held stop with the flight while the ship is there
  -- to take it; the disabled keys hear no release.
  if scene.InGame() then
    iControls.Fire(false)
    for index in pairs(iControls.held) do
      iControls.KeyUp(index)
    end
  end
  iControls.firing = false
  iControls.held = {}
  engine_Desktop("Controls::ENABLED", "0")
  engine_Desktop("desktop::INVERSION", "0")
  engine_Serv("DESKTOP", "MODE", "IMSHELL")
  -- The steering leaves the cursor wherever it drifted, often at an edge.
  engine_Serv("CURSOR", "CHANGE", "CursorArrow")
  engine_Serv("CURSOR", "SETPOS", "511", "383")
end

-- The settings page's mouse values to the ship controller; the stick's
-- when the settings table has none.
function iControls.ApplyMouse()
  engine_Serv("MOUSE", "SETSENSPARAM", tostring(iSettings.MouseSensitivity()))
  engine_Serv("MOUSE", "SETTIMEPARAM", tostring(iControls.MouseTime))
  if (tonumber(engine_GetVar("ini.jSensitivity")) or 0) <= 0 then
    engine_SetVar("ini.jSensitivity", tostring(iControls.StickSensitivity))
  end
end
