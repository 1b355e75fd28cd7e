-- Script side of the interface: the root menu, the loading screen, the
-- desktop switches, the console panel and the debug panel.

iDesktop = {
  DebugStart = 0,  -- set by the engine when started with arguments
}

iRootMenu = {
  BuildVersion = "",  -- set by the engine at start-up
  -- The buttons from the top, with their labels; iRootMenu.Click runs the
  -- action of the same place.
  -- The game's commands come first: New Game, Continue, and Save and Load
  -- while a game runs (scene.lua).
  Buttons = {
    "MenuNewGame", "MenuContinue", "MenuSave", "MenuLoad",
    "MenuButton1", "MenuButton2", "MenuButton3", "MenuButton4", "MenuButton5",
  },
  Labels = { "New Game", "Continue", "Save", "Load", "Settings", "Console", "Credits", "Commander", "Quit" },
  Actions = {
    function() scene.NewGame() end,
    function() scene.Continue() end,
    function() scene.Save() end,
    function() scene.Load() end,
    function() iSettings.Open() end,
    function() iConsole.Open() end,
    function() iCredits.Open() end,
    function() iCommander.Open() end,
    function() iRootMenu.Quit() end,
  },
  -- Over a running game the last button leaves the game for the menu;
  -- from the menu it ends the program.
  InGameOnly = { "MenuSave", "MenuButton4" },  -- Save, Commander
  QuitLabel = "Quit",
  QuitToMenuLabel = "Quit to menu",
  PlateColor = "FF2A4670",  -- the button plates' fill, brighter under the cursor
  PlateOverColor = "FF4A80C8",
  GlowTime = "150",         -- ms of the plate's change of colour
  TextColor = "FFE8F0FF",
  -- The panel stands at the left edge, so space shows beside it from the
  -- first frame; it grows down with the buttons, one row each.
  PanelLeft = 24,
  PanelTop = 40,
  PanelWidth = 304,
  ButtonsTop = 180,  -- the first button's top in the panel, under the emblem
  ButtonRow = 56,     -- nine rows keep the panel within a 768-pixel screen
}

-- Inserts a node under a parent and sets its properties; the settings are
-- a list of name and value pairs, set in order.
function iRootMenu.AddNode(name, parent, class, settings, pattern)
  engine_Desktop("insert", name, parent, pattern or "", class)
  for i = 1, table.getn(settings), 2 do
    engine_Desktop(name .. "::" .. settings[i], settings[i + 1])
  end
end
local addNode = iRootMenu.AddNode

-- The start menu: a panel at the left edge over space, hidden until the
-- menu opens, holding the emblem and the labelled button plates. The
-- buttons are copies of one hidden pattern, whose hooks light the plate
-- under the cursor through a colour variator of each button; the plate's
-- texture lies over its fill at 38 percent. The pages the buttons open come
-- next, the cursor layer last, over everything.
function iRootMenu.Build()
  local menu = iRootMenu
  local buttonCount = table.getn(menu.Buttons)
  local buttonLeft = (menu.PanelWidth - 256) / 2
  addNode("MenuPanel", "desktop", "TPolygonNode", {
    "LEFT", tostring(menu.PanelLeft), "TOP", tostring(menu.PanelTop), "WIDTH", tostring(menu.PanelWidth),
    "HEIGHT", tostring(menu.ButtonsTop + buttonCount * menu.ButtonRow + 16),
    "COLOR", "D0203A5A", "FRAMECOLOR", "FF5AA0FF",
    "VISIBLE", "0", "ALPHATIME", "400",
  })
  addNode("MenuButtonPattern", "desktop", "TLabelNode", {
    "VISIBLE", "0", "WIDTH", "256", "HEIGHT", "48",
    "COLOR", menu.PlateColor, "FRAMECOLOR", "FF8FB8E8",
    "IMAGE", "interface/button", "IMAGEWIDTH", "256", "IMAGEHEIGHT", "48",
    "IMAGECOLOR", "60FFFFFF",
    "TEXTCOLOR", menu.TextColor, "FONTSIZE", "20", "TEXTALIGN", "CENTER",
    "TEXTTOP", "12", "TEXTWIDTH", "256", "TEXTHEIGHT", "30",
    "ONMOUSEOVER", "iRootMenu.Glow(slf, true)",
    "ONMOUSEOUT", "iRootMenu.Glow(slf, false)",
    "ONMOUSECLICK", "iRootMenu.Click(slf)",
  })
  for i = 1, buttonCount do
    local button = menu.Buttons[i]
    addNode(button, "MenuPanel", "TLabelNode", {
      "LEFT", tostring(buttonLeft), "TOP", tostring(menu.ButtonsTop + (i - 1) * menu.ButtonRow),
      "VISIBLE", "1", "TEXT", menu.Labels[i],
    }, "MenuButtonPattern")
    addNode(button .. "Glow", "desktop", "TVarColor", {
      "CONTROL", button, "TIME", menu.GlowTime,
      "BEGINVALUE", menu.PlateColor, "ENDVALUE", menu.PlateOverColor,
    })
  end
  -- Turns at 1.57 radians a second.
  addNode("MenuEmblem", "MenuPanel", "TImageNode", {
    "LEFT", tostring((menu.PanelWidth - 128) / 2), "TOP", "28", "WIDTH", "128", "HEIGHT", "128",
    "IMAGE", "interface/emblem", "IMAGEWIDTH", "128", "IMAGEHEIGHT", "128",
    "IMAGECOLOR", "FFFFFFFF", "TEXTECH", "BLEND", "ROTATION", "157",
  })
  iPages.Build()
  iCursor.Build()
end

-- Runs the plate's colour from where it is towards lit or unlit.
function iRootMenu.Glow(button, lit)
  local from, to = iRootMenu.PlateColor, iRootMenu.PlateOverColor
  if not lit then
    from, to = to, from
  end
  engine_Desktop("update", button .. "Glow", "BEGINVALUE", from, "ENDVALUE", to)
  engine_Desktop(button .. "Glow::STARTVAR")
end

function iRootMenu.Click(button)
  for i = 1, table.getn(iRootMenu.Buttons) do
    if iRootMenu.Buttons[i] == button then
      iRootMenu.Actions[i]()
      return
    end
  end
end

-- Fades the menu panel in or out. Over a running game the game stands still
-- (its objects, AI, physics, the scripts' tick and the HUD's timers) while
-- the menu shows, and goes on as it goes.
function iRootMenu.Open()
  iRootMenu.shown = true
  local inGame = iRootMenu.InGame()
  engine_Desktop("desktop::PAUSE", inGame and "1" or "0")
  local quit = iRootMenu.Buttons[table.getn(iRootMenu.Buttons)]
  engine_Desktop(quit .. "::TEXT", inGame and iRootMenu.QuitToMenuLabel or iRootMenu.QuitLabel)
  -- Save and the commander's talk belong to a running game.
  for _, button in ipairs(iRootMenu.InGameOnly) do
    engine_Desktop(button .. "::VISIBLE", inGame and "1" or "0")
  end
  engine_Desktop("MenuPanel::FADEIN")
end

function iRootMenu.InGame()
  return scene ~= nil and scene.InGame ~= nil and scene.InGame()
end

-- Quit to menu ends the running game and shows the menu without it; Quit
-- ends the program.
function iRootMenu.Quit()
  if iRootMenu.InGame() then
    scene.BackToMenu()
    log("iRootMenu: the game is left for the menu")
  else
    engine_Serv("GAME", "QUIT")
  end
end

function iRootMenu.Close()
  iRootMenu.shown = false
  -- The commander's talk holds the game on its own (a save made beside it
  -- closes the menu only): the game goes on as the last of them goes.
  local talking = iPages ~= nil and iPages.open == "commander" and iRootMenu.InGame()
  engine_Desktop("desktop::PAUSE", talking and "1" or "0")
  engine_Desktop("MenuPanel::FADEOUT")
end

-- Esc in a running game brings the menu (Save, Load) and takes it away.
function iRootMenu.Toggle()
  if iRootMenu.shown then
    iRootMenu.Close()
  else
    iRootMenu.Open()
  end
end

iLoading = {}

-- Opens the loading screen: a saved game (loadgame = 1) or a mission, then
-- the interface named by onLoad; with none named, the start menu.
function iLoading.Open(params)
  iLoading.params = params
  log("iLoading.Open: profile " .. string.format("%q", iProfiles.CurProfileId or "")
      .. ", build " .. iRootMenu.BuildVersion
      .. ", id " .. string.format("%q", params.id or "")
      .. ", onLoad " .. string.format("%q", params.onLoad or "")
      .. ", debug " .. iDesktop.DebugStart)
  local page = params.onLoad ~= nil and rawget(_G, params.onLoad) or nil
  if params.onLoad == nil or params.onLoad == "" or params.onLoad == "iRootMenu" then
    iRootMenu.Open()
  elseif type(page) == "table" and type(page.Open) == "function" then
    page.Open()
  end
end

iDebug = { visible = false }

function iDebug.SetVisible(visible)
  iDebug.visible = visible
end
