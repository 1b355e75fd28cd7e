-- Script side of the interface: the root menu, the loading screen, the
-- desktop switches, the console panel and the debug panel.

iDesktop = {
  DebugStart = 0,  -- set by the engine when started with arguments
}

iRootMenu = {
  BuildVersion = "",  -- set by the engine at start-up
}

iLoading = {}

-- Opens the loading screen: a saved game (loadgame = 1) or a mission, then
-- the interface named by onLoad.
function iLoading.Open(params)
  iLoading.params = params
  log("iLoading.Open: profile " .. string.format("%q", iProfiles.CurProfileId or "")
      .. ", build " .. iRootMenu.BuildVersion
      .. ", id " .. string.format("%q", params.id or "")
      .. ", onLoad " .. string.format("%q", params.onLoad or "")
      .. ", debug " .. iDesktop.DebugStart)
end

-- The console panel shows the engine's console lines.
iConsole = { lines = {} }

function iConsole.AddLine(text)
  table.insert(iConsole.lines, text)
end

function iConsole.Clear()
  iConsole.lines = {}
end

function iConsole.MoveDownText() end
function iConsole.MoveUpText() end
function iConsole.MoveEndText() end
function iConsole.MoveHomeText() end

iDebug = { visible = false }

function iDebug.SetVisible(visible)
  iDebug.visible = visible
end
