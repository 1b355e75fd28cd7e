-- Entry script of the game, run by the engine at start-up. It loads the
-- script libraries and defines what the engine calls by name:
--   beh_Init()      once, after this file
--   obj_Tick(ms)    every 100 ms or more of game time
--   GetGameTable(n) lists of data as "item^item^" text
-- and the tables iProfiles, iRootMenu, iLoading, iDesktop, iConsole, iDebug.

SCRIPTS = "data/Scripts/"

-- Writes a line to "log.txt"; the console's "lua" command prints through it.
function log(value)
  engine_PrintLog(tostring(value))
end

-- The number of entries of a data table, whatever their keys (0 for a
-- missing table): the engine reads the sizes of arrays and of keyed tables
-- (stars, dust, fog) through it.
function length(items)
  if items == nil then
    return 0
  end
  local count = 0
  for _ in pairs(items) do
    count = count + 1
  end
  return count
end

engine_Include(SCRIPTS .. "sound.lua", SCRIPTS .. "savedata.lua", SCRIPTS .. "interface.lua",
               SCRIPTS .. "interface_pages.lua", SCRIPTS .. "hud.lua", SCRIPTS .. "hud_controls.lua",
               SCRIPTS .. "controls.lua",
               SCRIPTS .. "materials.lua", SCRIPTS .. "mesh.lua", SCRIPTS .. "objects.lua",
               SCRIPTS .. "damage.lua", SCRIPTS .. "items.lua", "data/fx/effects.lua", "data/fx/beams.lua",
               SCRIPTS .. "ai.lua", SCRIPTS .. "skirmish.lua", SCRIPTS .. "station.lua",
               SCRIPTS .. "camera.lua",
               SCRIPTS .. "sky.lua", SCRIPTS .. "world.lua", SCRIPTS .. "profiles.lua",
               SCRIPTS .. "player.lua", SCRIPTS .. "scene.lua", SCRIPTS .. "battle.lua")
-- Every chapter of the campaign describes itself in the tree.
engine_IncludeDir(SCRIPTS .. "chapters")

-- Settings the engine reads by name when it first copies a frame (a
-- screenshot or a frame capture): frames per second, capture folders (each
-- run adds the counter digits and "/"; the parent folder must exist) and the
-- capture switch.
ini = ini or {}
ini.capture_fps = "10"
ini.capture_num_devices = "1"
ini.capture_path_0 = "logs/capture_"
ini.capture_path_1 = ""
ini.capture_path_2 = ""
ini.capture_init = "1"

-- Game time seen by the scripts, in milliseconds.
gameTime = 0

function beh_Init()
  sound_Init()
  InitFractions()
  InitBalance()
  ReloadEffects()
  InitPatterns()
  InitAi()
  -- Turrets choose their own targets (their AI models look only when on).
  engine_SetVar("ini.turretsEnabled", "1")
  -- The player's ship slides off hulls, the station's as other ships'. It is
  -- the engine's settings key: this script's own "ini" table never reaches it.
  engine_SetVar("ini.useCollision", "1")
  iHud.Build()  -- under the menu and the cursor, which are drawn over it
  iHud.BuildControls()
  iControls.Build()  -- over the HUD, whose markers would take the fire button
  iRootMenu.Build()
  world.Start()
  log("beh_Init: scripts ready, last include " .. tostring(lastInclude))
end

local firstTickLogged = false
function obj_Tick(ms)
  gameTime = gameTime + ms
  if not firstTickLogged then
    firstTickLogged = true
    log("obj_Tick: first script tick after " .. ms .. " ms")
  end
  station.Tick(ms)
  skirmish.Tick(ms)
  world.Tick(ms)
  scene.Tick(ms)
  iHud.Tick(ms)
end

-- Lists the engine reads by name; each item ends with "^".
GameTables = {
  channels = { "music", "ambience", "radio", "battle", "dialog", "interface", "space" },
}

function GetGameTable(name)
  local items = GameTables[name]
  if name == "fx" then
    -- The effect ids, sorted, so templates load in the same order every run.
    items = {}
    for id in pairs(fx) do
      table.insert(items, id)
    end
    table.sort(items)
  end
  if items == nil then
    return ""
  end
  local text = ""
  for i = 1, table.getn(items) do
    text = text .. items[i] .. "^"
  end
  return text
end
