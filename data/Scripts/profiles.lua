-- Player profiles: the current one is chosen by the engine at start-up and
-- saved when the game ends.

iProfiles = {
  CurProfileId = "",
  list = {},
}

function iProfiles.Current()
  local id = iProfiles.CurProfileId
  if iProfiles.list[id] == nil then
    iProfiles.list[id] = { name = id, saves = {} }
  end
  return iProfiles.list[id]
end

-- Called by the engine's shutdown: the profile in use keeps its settings.
-- The profile "default" (and none at all) is never written.
function iProfiles.Save()
  local profile = engine_GetVar("ini.curPlayerProfile")
  if profile == "" or profile == "default" then
    log("iProfiles.Save(): no profile of the player's own in use, nothing saved")
    return
  end
  log("iProfiles.Save(): profile " .. string.format("%q", profile))
  engine_Execute("player", "saveCurProfile")
end
