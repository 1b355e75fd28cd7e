-- Script side of the interface: the root menu, the loading screen, the
-- desktop switches, the console panel and the debug panel.

iDesktop = {
  DebugStart = 0,  -- set by the engine when started with arguments
}

iRootMenu = {
  BuildVersion = "",  -- set by the engine at start-up
  Buttons = { "MenuButton1", "MenuButton2", "MenuButton3", "MenuButton4" },
  Labels = { "Settings", "Console", "Credits", "Quit" },
  PlateColor = "FF2A4670",  -- the button plates' fill, brighter under the cursor
  PlateOverColor = "FF4A80C8",
  GlowTime = "150",         -- ms of the plate's change of colour
  TextColor = "FFE8F0FF",
  PanelLeft = "312",        -- the panel's place in the middle, and aside at the left edge
  PanelAside = "24",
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

-- The start menu: a backdrop over the whole virtual screen, and a panel,
-- hidden until the menu opens, holding the emblem and the labelled button
-- plates. The buttons are copies of one hidden pattern, whose hooks light
-- the plate under the cursor through a colour variator of each button; the
-- plate's texture lies over its fill at 38 percent. The pages the buttons
-- open come next, the cursor layer last, over everything.
function iRootMenu.Build()
  addNode("MenuBack", "desktop", "TImageNode", {
    "WIDTH", "1024", "HEIGHT", "768",
    "IMAGE", "interface/menu_back", "IMAGEWIDTH", "1024", "IMAGEHEIGHT", "768", "IMAGECOLOR", "FFFFFFFF",
  })
  addNode("MenuPanel", "desktop", "TPolygonNode", {
    "LEFT", iRootMenu.PanelLeft, "TOP", "180", "WIDTH", "400", "HEIGHT", "460",
    "COLOR", "D0203A5A", "FRAMECOLOR", "FF5AA0FF",
    "VISIBLE", "0", "ALPHATIME", "400",
  })
  addNode("MenuButtonPattern", "desktop", "TLabelNode", {
    "VISIBLE", "0", "WIDTH", "256", "HEIGHT", "48",
    "COLOR", iRootMenu.PlateColor, "FRAMECOLOR", "FF8FB8E8",
    "IMAGE", "interface/button", "IMAGEWIDTH", "256", "IMAGEHEIGHT", "48",
    "IMAGECOLOR", "60FFFFFF",
    "TEXTCOLOR", iRootMenu.TextColor, "FONTSIZE", "20", "TEXTALIGN", "CENTER",
    "TEXTTOP", "12", "TEXTWIDTH", "256", "TEXTHEIGHT", "30",
    "ONMOUSEOVER", "iRootMenu.Glow(slf, true)",
    "ONMOUSEOUT", "iRootMenu.Glow(slf, false)",
    "ONMOUSECLICK", "iRootMenu.Click(slf)",
  })
  for i = 1, table.getn(iRootMenu.Buttons) do
    local button = iRootMenu.Buttons[i]
    addNode(button, "MenuPanel", "TLabelNode", {
      "LEFT", "72", "TOP", tostring(180 + (i - 1) * 64), "VISIBLE", "1", "TEXT", iRootMenu.Labels[i],
    }, "MenuButtonPattern")
    addNode(button .. "Glow", "desktop", "TVarColor", {
      "CONTROL", button, "TIME", iRootMenu.GlowTime,
      "BEGINVALUE", iRootMenu.PlateColor, "ENDVALUE", iRootMenu.PlateOverColor,
    })
  end
  addNode("MenuPanelSlide", "desktop", "TVarLeft", {
    "CONTROL", "MenuPanel", "BEGINVALUE", iRootMenu.PanelLeft, "ENDVALUE", iRootMenu.PanelAside,
    "TIME", "2000", "FUNCTION", "SQRT",
  })
  -- Turns at 1.57 radians a second.
  addNode("MenuEmblem", "MenuPanel", "TImageNode", {
    "LEFT", "136", "TOP", "28", "WIDTH", "128", "HEIGHT", "128",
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

-- The buttons by their place: Settings, Console, Credits, Quit.
function iRootMenu.Click(button)
  if button == "MenuButton1" then
    iSettings.Open()
  elseif button == "MenuButton2" then
    iConsole.Open()
  elseif button == "MenuButton3" then
    iCredits.Open()
  elseif button == "MenuButton4" then
    engine_Serv("GAME", "QUIT")
  end
end

-- Fades the menu panel in.
function iRootMenu.Open()
  engine_Desktop("MenuPanel::FADEIN")
end

-- Slides the menu panel to the left edge (aside) or back to the middle, so
-- what happens in space shows beside it; the pages open right of either.
function iRootMenu.MovePanel(aside)
  local from, to = iRootMenu.PanelLeft, iRootMenu.PanelAside
  if not aside then
    from, to = to, from
  end
  engine_Desktop("update", "MenuPanelSlide", "BEGINVALUE", from, "ENDVALUE", to)
  engine_Desktop("MenuPanelSlide::STARTVAR")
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
  if params.onLoad == nil or params.onLoad == "" or params.onLoad == "iRootMenu" then
    iRootMenu.Open()
  end
end

iDebug = { visible = false }

function iDebug.SetVisible(visible)
  iDebug.visible = visible
end
