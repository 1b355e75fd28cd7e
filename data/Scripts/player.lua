-- The player as the scripts see it: the table "player" mirrors the engine's
-- node "player" (engine_UpdateToScript), and these are the functions the
-- engine calls by name while the player plays, saves and loads.

player = player or {}

-- The scripts' unique-identifier counter; saved with the game as the
-- player's "gObjsNum" and put back by a load.
service = service or {}
service.objcount = service.objcount or 0

function getUniqId()
  return service.objcount
end

-- A new identifier for an object the scripts make.
function newUniqId()
  service.objcount = service.objcount + 1
  return service.objcount
end

-- The engine made another ship the player's (or none): the scripts' mirror
-- follows it.
function updatePlayerShip()
  player.ship = engine_GetVar("player.ship")
  if player.ship == "" then
    player.ship = nil
  end
  log("updatePlayerShip: " .. tostring(player.ship))
end

-- The selection changed; player.selected already names the new one.
function updateSelectedShip()
end

-- Objectives as the interface shows them: id -> text, in the order given.
objectives = objectives or { order = {}, text = {} }

function AddObjectiveReal(id, text)
  if objectives.text[id] == nil then
    table.insert(objectives.order, id)
  end
  objectives.text[id] = text
  log("objective " .. id .. ": " .. text)
end

function DoneObjectiveReal(id)
  objectives.text[id] = nil
  for i = table.getn(objectives.order), 1, -1 do
    if objectives.order[i] == id then
      table.remove(objectives.order, i)
    end
  end
  log("objective done: " .. id)
end

function ClearObjectivesReal()
  objectives.order = {}
  objectives.text = {}
end

-- Saves the game under a new identifier: name is the save's title (nil for
-- the default), mission and missionName go into its description.
function saveGameAdv(name, mission, missionName)
  if name ~= nil then
    engine_SetVar("playerSettings.newSaveData.name", name)
  end
  if mission ~= nil then
    engine_SetVar("playerSettings.newSaveData.mission", mission)
  end
  if missionName ~= nil then
    engine_SetVar("playerSettings.newSaveData.missionName", missionName)
  end
  if beforeSaveGame ~= nil then
    beforeSaveGame()
  end
  local id = engine_Execute("player", "getNewSaveId")
  return engine_Execute("player", "save", id)
end

-- A save that does not load (the engine names it and why): told on screen.
function showSaveFault(text)
  log(text)
  if iSaves ~= nil and iSaves.Notice ~= nil then
    iSaves.Notice(text)
  end
end

-- A load: the player's ship comes back from its file under the name the
-- saved player gives it (the file beside it, "player.lua"). The saved
-- game's subsystem loads next and its new planet system clears every
-- object, so the ship is only noted here; addPlayerShip (scene.lua) makes
-- it once the system stands.
function loadPlayershipToLua(file)
  service.savedShip = nil
  local ship = engine_ReadDataFile(file)
  if ship == nil then
    log("loadPlayershipToLua: no ship saved in " .. file)
    return
  end
  local playerFile = string.gsub(file, "pship%.lua$", "player.lua")
  local saved = engine_ReadDataFile(playerFile)
  local id = saved and type(saved.exec_table) == "table" and saved.exec_table.ship or nil
  if type(id) ~= "string" or string.find(id, "^[%w_]+$") == nil then
    log("loadPlayershipToLua: " .. playerFile .. " names no ship")
    return
  end
  service.savedShip = { id = id, file = file }
end

-- Makes the noted saved ship; true when there was one.
function restoreSavedShip()
  local saved = service.savedShip
  service.savedShip = nil
  if saved == nil then
    return false
  end
  if engine_IsVar("obj." .. saved.id) == 1 then
    engine_DelVar("obj." .. saved.id)
  end
  engine_AddVar("obj", saved.id, "TGameObject")
  loadData("obj." .. saved.id, saved.file)
  return true
end

-- Rules of the game that end a mission.
ingame = ingame or {}

-- The player destroyed a friend: the mission is lost, back to the menu.
function ingame.MissionFailed(reason)
  log("ingame.MissionFailed(" .. tostring(reason) .. ")")
  iConsole.AddLine("Mission failed: you destroyed a friendly ship.")
  if ingame.OnMissionFailed ~= nil then
    ingame.OnMissionFailed(reason)
  else
    iRootMenu.Open()
  end
end
