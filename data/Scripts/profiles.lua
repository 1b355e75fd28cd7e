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

-- Called by the engine's shutdown.
function iProfiles.Save()
  local text = tableToText(iProfiles.Current())
  log("iProfiles.Save(): profile " .. string.format("%q", iProfiles.CurProfileId)
      .. ", " .. string.len(text) .. " bytes")
end
