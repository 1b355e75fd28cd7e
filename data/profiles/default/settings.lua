-- The profile of a player without one of his own: loaded, never written.
exec_table = {
  engineType = "TPlayerSettings",
  curSave = "",
  numberSaves = "0",
  saves = { engineType = "TBaseGameObjectList", childClass = "TSavedGame" },
  userData = { engineType = "TBaseGameObjectList" },
  newSaveData = {
    engineType = "TSavedGame",
    name = "",
    mission = "0",
    intermission = "0",
    missionDescription = "",
    missionName = "",
    missionId = "",
  },
  PlayerName = "pilot",
}
