-- Effects the demo ships name: the fighter's engine jet (a ribbon trail
-- behind each nozzle) and its engine hum (a looping 3D sound on the ship).
-- The lamps' sprite "fx_simple_lamp" is an entry of the effects' own data.

fx = fx or {}

fx["fx_fighter_jet"] = {
  type = "nozzlejet",
  id = "fx_fighter_jet",
  texture = "fx/jet",
  color = "FF80C0FF",
  lifetime = "0.35",
  thickness = "0.6",
  spawntimer_sec = "0.02",
}

fx["fx_fighter_hum"] = {
  type = "sound",
  id = "fx_fighter_hum",
  name = "sounds/engine.wav",
  loop = "1",
  priority = "1",
  minrange = "20",
  maxrange = "400",
}
