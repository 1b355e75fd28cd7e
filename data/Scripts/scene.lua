-- The scene's script side: what the engine's scene, subsystem, location and
-- chapter nodes call by name while a subsystem or location loads, and the
-- calls that start a chapter or restore a saved game's scene. The chapters
-- (data/Scripts/chapters/) describe subsystems, locations and their helpers
-- in the tree under "scene" and "parts".

scene = scene or {}
loc = loc or {}
player = player or {}
camera = camera or {}

-- The engine runs "player.subsystem=..." as a subsystem loads.
local function subsystemPath()
  return "scene." .. tostring(player.subsystem)
end

local function locationPath(location)
  return subsystemPath() .. ".locations." .. location
end

-- The handle of a loaded location's root unit, nil while it is not loaded.
function locationHex(location)
  local path = locationPath(location)
  if engine_IsVar(path) ~= 1 or engine_GetVar(path .. ".loaded") ~= "1" then
    return nil
  end
  return engine_GetVar(path .. ".hex")
end

-- The enemies the player has shot down, as the profile's statistics count them.
local function killCount()
  return tonumber(engine_IsVar("player.statistics.destroyedEnemyCounter") == 1 and
    engine_GetVar("player.statistics.destroyedEnemyCounter") or 0) or 0
end

-- The menu's backdrop fight ends and the menu fades out as a game starts;
-- the backdrop's station goes with its dock's range sphere and the gate.
function scene.LeaveMenu()
  if skirmish ~= nil then
    skirmish.Stop()
  end
  if station ~= nil then
    station.Stop()
  end
  scene.HideEndScreen()
  engine_Execute("cameraPlayer", "stop")
  iRootMenu.Close()
end

-- Starts a chapter's scene: the menu's backdrop fight ends, the subsystem
-- loads, then the chapter's first location.
function loadScene(sceneId, unused)
  log("loadScene: " .. sceneId)
  scene.loadingSave = false
  scene.startedAt = gameTime
  scene.killsAtStart = killCount()
  scene.LeaveMenu()
  scene.starting = scene.startLocation[sceneId]
  engine_Execute("scene." .. sceneId .. ".load")
  if scene.starting ~= nil then
    engine_Execute("scene." .. sceneId .. ".locations." .. scene.starting .. ".beginLoad")
  end
end

-- A saved game's scene: the subsystem load brings back the locations the
-- player had loaded.
function loadSavedScene(subsystem, unused)
  log("loadSavedScene: " .. subsystem)
  scene.loadingSave = true  -- the chapters keep the saved game's objectives
  scene.startedAt = gameTime
  scene.killsAtStart = killCount()
  scene.LeaveMenu()
  engine_Execute("scene." .. subsystem .. ".load")
end

function realLoadLocation(location)
  engine_Execute(locationPath(location) .. ".load")
end

-- Runs a statement once the screen is black; without a fade it runs now.
function toBlack(statement, options)
  local run = loadstring(statement)
  if run ~= nil then
    run()
  end
end

function toWideScreen()
  log("toWideScreen")
end

camera.fluctuation = camera.fluctuation or function() end

-- The locations' bounding spheres and the system's helpers, as the loader
-- reports them; the chapters read them by subsystem.
function updateLocSpheres(subsystem)
  scene.spheres = engine_GetLocationsBSphereList()
  log("updateLocSpheres: " .. subsystem .. ": " .. tostring(scene.spheres))
end

function updateGlobalHelpers(subsystem)
  scene.globalHelpers = engine_GetPlanetSystemHelpersList()
  log("updateGlobalHelpers: " .. subsystem .. ": " .. tostring(scene.globalHelpers))
end

function updateLocalHelpers(subsystem, location, hex)
  scene.localHelpers = scene.localHelpers or {}
  scene.localHelpers[location] = engine_GetLocationHelpersList(hex)
  log("updateLocalHelpers: " .. location .. ": " .. tostring(scene.localHelpers[location]))
end

-- A location's own script file, when the chapter names one.
function loadLocationFiles(location)
  local file = scene.locationFiles and scene.locationFiles[location]
  if file ~= nil then
    engine_Include(file)
  end
end

-- The handle of a helper for a trigger: a universal helper of the location,
-- or of the planet system for "model:" helpers and triggers of no location.
function getHelperHex(maxName, location)
  if location ~= nil and location ~= "" and string.sub(maxName, 1, 6) ~= "model:" then
    return tostring(engine_GetUniversalHelperHex(maxName, locationHex(location) or "0"))
  end
  return tostring(engine_GetUniversalHelperHex(scene.playerHelper))
end

-- The player's place in the system, where the "Scene" trigger stands.
scene.playerHelper = "spawn_player"

function addTrigger(desc)
  engine_AddVar("obj", desc.id, "TGameTrigger")
  local path = "obj." .. desc.id
  engine_SetVar(path .. ".SOClass", tostring(desc.SOClass or 12))
  if desc.location ~= nil then
    engine_SetVar(path .. ".location", desc.location)
  end
  engine_SetVar(path .. ".max_name", desc.max_name)
  return path
end

function createGlobalObj(desc)
  return CreateObj({ id = desc.id, objdesc = desc.spacemodel, max_name = desc.max_name })
end

-- The player's ship: the saved one when a load brought one, else kept when
-- it stands, else made at the location's start.
scene.playerShipId = "pship"
function addPlayerShip()
  local id = scene.playerShipId
  local loaded = service.savedShip ~= nil
  if loaded then
    id = service.savedShip.id
    restoreSavedShip()
  end
  if engine_IsVar("obj." .. id) ~= 1 then
    CreateObj({ id = id, objdesc = "playership1", max_name = "spawn_player" })
    EquipShip(id, "player")
  end
  engine_SetVar("player.ship", id)
  player.ship = id
  engine_UpdatePlayerShip()
  iHud.Show()
  scene.StartClock(loaded)
end

-- The HUD's game clock counts the game's own time: from 0 at New Game, from
-- the time a saved game kept (the player's "missionTime") after a load.
scene.MISSION_TIME = "player.missionTime"

function scene.StartClock(loaded)
  local seconds = 0
  if loaded and engine_IsVar(scene.MISSION_TIME) == 1 then
    seconds = math.max(0, math.floor(tonumber(engine_GetVar(scene.MISSION_TIME)) or 0))
  end
  engine_Serv("MISSIONTIMER", "SET", tostring(seconds))
end

-- A talk open at the dock is kept as iCommander.State gives it, in the
-- player's "dialog", for the chapter to take up after a load.
scene.DIALOG = "player.dialog"

local function setPlayerValue(path, name, class, value)
  if engine_IsVar(path) == 0 then
    engine_AddVar("player", name, class)
  end
  engine_SetVar(path, value)
end

-- What the running chapter keeps of its mission (scene.chapterState, set by
-- the chapter, gives it as text) goes into the player's "chapterState".
scene.CHAPTER_STATE = "player.chapterState"

local function keepGameState()
  setPlayerValue(scene.MISSION_TIME, "missionTime", "TGameObjectIntParam", engine_Serv("MISSIONTIMER", "GET"))
  setPlayerValue(scene.DIALOG, "dialog", "TGameObjectStringParam", iCommander.State())
  if scene.chapterState ~= nil then
    setPlayerValue(scene.CHAPTER_STATE, "chapterState", "TGameObjectStringParam", scene.chapterState())
  end
end

-- The chapter's state a loaded game kept ("" for none).
function scene.SavedChapterState()
  if not scene.loadingSave or engine_IsVar(scene.CHAPTER_STATE) == 0 then
    return ""
  end
  return engine_GetVar(scene.CHAPTER_STATE)
end

-- The talk a loaded game kept ("" for none), given once.
function scene.TakeSavedDialog()
  if engine_IsVar(scene.DIALOG) == 0 then
    return ""
  end
  local state = engine_GetVar(scene.DIALOG)
  engine_SetVar(scene.DIALOG, "")
  return state
end

-- Pages close as a game ends or another starts; a talk cut short there
-- leaves the ending game alone.
local function closePagesOfGame()
  iCommander.onClose = nil
  iPages.CloseAll()
end

-- The first location each subsystem starts with, set by the chapters.
scene.startLocation = scene.startLocation or {}

log("scene.lua: scene loaded")

-- The menu's game commands. New Game makes the profile "pilot" and starts
-- the campaign's first chapter (the earlier game's saves stay in the Load
-- list); Continue loads the last profile and its current save; Save works
-- while a game runs, Load lists the profile's saves.
scene.NEW_PROFILE = "pilot"

-- The game that runs ends: its subsystem unloads its locations (their
-- ships go) and the player's ship goes, so a new game or a load starts clean.
function scene.EndGame()
  scene.EndIntro()
  engine_Desktop("desktop::PAUSE", "0")
  engine_Serv("MISSIONTIMER", "STOP")
  scene.endAt = nil
  scene.missionTick = nil
  ingame.OnMissionFailed = nil
  music.Battle(false)
  iHud.Clear()
  if player.subsystem ~= nil and player.subsystem ~= "" and engine_IsVar("scene." .. player.subsystem) == 1 then
    engine_Execute("scene." .. player.subsystem .. ".unload")
  end
  if engine_IsVar("obj." .. scene.playerShipId) == 1 then
    engine_DelVar("obj." .. scene.playerShipId)
  end
end

function scene.NewGame()
  closePagesOfGame()
  if scene.InGame() then
    scene.EndGame()
  end
  engine_Execute("player", "newProfile", scene.NEW_PROFILE, "Pilot")
  -- The profile chosen in the menus is the one Continue loads next time.
  engine_SetVar("ini.playerProfile", scene.NEW_PROFILE)
  engine_SetVar("player.curPartId", "")
  engine_Execute("parts", "loadPart", engine_Execute("parts", "getNextPartId"))
end

-- Loads a save of the current profile. The engine reads every file of it
-- first: only a save that loads ends the running game (beforeLoadGame); a
-- damaged one is told on screen and the game stays as it was.
local function loadSave(save)
  engine_Execute("player", "load", save)
end

function beforeLoadGame()
  closePagesOfGame()
  if scene.InGame() then
    scene.EndGame()
  end
end

-- A save that holds no location (New Game's, taken before the chapter
-- loaded) starts its chapter, or the campaign's first.
function startSavedChapter(partId)
  if partId == nil or partId == "" or engine_IsVar("parts." .. partId) ~= 1 then
    partId = engine_Execute("parts", "getNextPartId")
  end
  log("startSavedChapter: " .. tostring(partId))
  engine_Execute("parts", "loadPart", partId)
end

function scene.Continue()
  engine_Execute("player", "loadCurProfile")
  local save = engine_GetVar("playerSettings.curSave")
  if save == nil or save == "" then
    log("scene.Continue: no saved game")
    return
  end
  loadSave(save)
end

function scene.InGame()
  return player.subsystem ~= nil and player.subsystem ~= "" and engine_IsVar("obj." .. scene.playerShipId) == 1
end

-- Saves the running game and goes back to it.
function scene.Save()
  if not scene.InGame() then
    log("scene.Save: no game running")
    return
  end
  -- A lost ship or an ending mission would be saved as a game that ends
  -- again as soon as it is loaded.
  if scene.endAt ~= nil or engine_GetVar("obj." .. scene.playerShipId .. ".isDestroyed") ~= "0" then
    log("scene.Save: the mission is over, nothing to save")
    return
  end
  keepGameState()
  -- The talk goes on after the save; any other page closes.
  if iPages.open ~= "commander" then
    iPages.CloseAll()
  end
  scene.lastSave = engine_Execute("player", "save", engine_Execute("player", "getNewSaveId"))
  log("scene.Save: " .. tostring(scene.lastSave))
  iRootMenu.Close()
  engine_Desktop("update", "SubtitleLine", "VISIBLE", "0", "TEXT", "Game saved.")
  engine_Desktop("SubtitleLine::SHOW")
end

-- The profile's saves, newest first: {id, name, time} each.
function scene.SaveList()
  if not scene.InGame() then
    engine_Execute("player", "loadCurProfile")
  end
  engine_Execute("playerSettings", "updateSaveNames")
  local listing = loadstring("return " .. tostring(engine_GetTable("playerSettings.saves")))
  local saves = {}
  for _, id in ipairs(listing and listing() or {}) do
    local path = "playerSettings.saves." .. id
    local name = engine_GetVar(path .. ".name")
    local mission = engine_GetVar(path .. ".missionName")
    if string.find(name, "^непоименованный") ~= nil then
      name = mission ~= "" and mission or id
    end
    table.insert(saves, { id = id, name = name, time = engine_GetVar(path .. ".savedAt") })
  end
  local function number(save)
    return tonumber(string.match(save.id, "(%d+)$")) or -1
  end
  table.sort(saves, function(a, b) return number(a) > number(b) end)
  return saves
end

-- Load shows the profile's saves to pick from.
function scene.Load()
  iSaves.Open()
end

function scene.LoadSave(save)
  log("scene.Load: " .. save)
  loadSave(save)
end

-- A chapter's opening shot: the camera player flies a track file while the
-- player's controls, the HUD and the cursor wait, as if a page were open; at its end, or
-- when Esc or Space skips it, the game camera takes the player's ship and the
-- controls start. scene.playIntro off (a test that wants flight at once)
-- leaves the shot out.
scene.playIntro = true

function scene.PlayIntro(file, seconds)
  if not scene.playIntro then
    return
  end
  iPages.CloseAll()
  iPages.open = "intro"
  scene.introEndAt = gameTime + seconds * 1000
  engine_Desktop("HUD::VISIBLE", "0")
  engine_Desktop("CursorLayer::VISIBLE", "0")
  engine_Desktop("IntroSkip::ENABLED", "1")
  engine_Execute("cameraPlayer", "load", file)
  engine_Execute("cameraPlayer", "play")
  log("scene: the intro plays " .. file)
end

function scene.InIntro()
  return scene.introEndAt ~= nil
end

function scene.EndIntro()
  if scene.introEndAt == nil then
    return
  end
  scene.introEndAt = nil
  engine_Desktop("IntroSkip::ENABLED", "0")
  engine_Desktop("CursorLayer::VISIBLE", "1")
  if iPages.open == "intro" then
    iPages.open = nil
  end
  -- The track's stop leaves the camera in free look.
  engine_Execute("cameraPlayer", "stop")
  engine_CameraResetFreeLookMode()
  if scene.InGame() then
    engine_UpdatePlayerShip()
    iHud.Show()
  end
  log("scene: the intro hands over to the player's ship")
end

-- A mission's end: the end screen shows its result, the raiders shot down,
-- the flight's time and what comes next; scene.END_DELAY ms of game time
-- later the game ends and the menu opens beside it, over the backdrop fight.
scene.END_DELAY = 4000

-- The end screen's panel and its four lines, made the first time it shows.
scene.EndScreen = { Left = 360, Top = 180, Width = 600, Height = 280 }
local function endScreenLine(name, top, size, color)
  local panel = scene.EndScreen
  iRootMenu.AddNode(name, "EndScreen", "TLabelNode", {
    "LEFT", "24", "TOP", tostring(top), "WIDTH", tostring(panel.Width - 48), "HEIGHT", tostring(size + 12),
    "TEXTCOLOR", color, "FONTSIZE", tostring(size), "TEXTALIGN", "CENTER",
    "TEXTWIDTH", tostring(panel.Width - 48), "TEXTHEIGHT", tostring(size + 12),
  })
end

function scene.ShowEndScreen(result, won)
  local panel = scene.EndScreen
  if not panel.built then
    panel.built = true
    iRootMenu.AddNode("EndScreen", "desktop", "TPolygonNode", {
      "LEFT", tostring(panel.Left), "TOP", tostring(panel.Top), "WIDTH", tostring(panel.Width),
      "HEIGHT", tostring(panel.Height), "COLOR", "E0203A5A", "FRAMECOLOR", "FF5AA0FF", "VISIBLE", "0",
    })
    endScreenLine("EndResult", 28, 28, "FFFFFFFF")
    endScreenLine("EndKills", 100, 20, "FFE8F0FF")
    endScreenLine("EndTime", 136, 20, "FFE8F0FF")
    endScreenLine("EndNext", 196, 16, "FFB0C8E8")
  end
  local seconds = math.floor((gameTime - (scene.startedAt or gameTime)) / 1000)
  engine_Desktop("EndResult::TEXT", result)
  engine_Desktop("EndResult::TEXTCOLOR", won and "FF60FF80" or "FFFF6050")
  engine_Desktop("EndKills::TEXT", "Raiders shot down: " .. (killCount() - (scene.killsAtStart or 0)))
  local minutes = math.floor(seconds / 60)
  engine_Desktop("EndTime::TEXT", string.format("Flight time: %d:%02d", minutes, seconds - minutes * 60))
  engine_Desktop("EndNext::TEXT", won and "New Game flies the mission again; Quit ends the game." or
    "New Game tries again, Load goes back to your save; Quit ends the game.")
  -- The HUD's texts are drawn over every panel: it goes while the end shows.
  iHud.Hide()
  engine_Desktop("EndScreen::VISIBLE", "1")
end

function scene.HideEndScreen()
  if scene.EndScreen.built then
    engine_Desktop("EndScreen::VISIBLE", "0")
  end
end

-- The menu without a game stands over the backdrop fight, as at start-up.
function scene.BackToMenu()
  scene.EndGame()
  if world ~= nil and world.Start ~= nil and skirmish ~= nil and not skirmish.running then
    world.Start()
  end
  iRootMenu.Open()
end

function scene.EndMission(text)
  if scene.endAt ~= nil then
    return
  end
  log("scene.EndMission: " .. text)
  local colon = string.find(text, ":", 1, true)
  local won = string.find(text, "accomplished", 1, true) ~= nil
  scene.ShowEndScreen(colon and string.sub(text, 1, colon - 1) or text, won)
  engine_Desktop("update", "SubtitleLine", "VISIBLE", "0", "TEXT", colon and string.sub(text, colon + 2) or "")
  engine_Desktop("SubtitleLine::SHOW")
  scene.endAt = gameTime + scene.END_DELAY
end

-- The scripts' tick: a mission's end when its message has shown, else the
-- running chapter's own checks (scene.missionTick, set by the chapter).
function scene.Tick(ms)
  if scene.introEndAt ~= nil and gameTime >= scene.introEndAt then
    scene.EndIntro()
  end
  if scene.endAt ~= nil then
    if gameTime >= scene.endAt then
      scene.BackToMenu()
      log("scene: the mission is over, back to the menu")
    end
    return
  end
  if scene.missionTick ~= nil and scene.InGame() then
    scene.missionTick(ms)
  end
end
