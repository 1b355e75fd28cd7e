-- The effect table: one entry per effect, keyed by its id; `type` chooses
-- the kind. The engine makes a template of each entry (engine_ReloadFx) and
-- writes its handle back as fx.<id>.hex. Colours are hexadecimal ARGB,
-- times seconds, speeds units per second.

fx = fx or {}

-- Loads the templates and logs every id that got no handle (an unknown type).
function ReloadEffects()
  engine_ReloadFx()
  local ids = {}
  for id, entry in pairs(fx) do
    -- A sun's lens-flare entry has no type: it is no effect.
    if entry.type ~= nil then
      table.insert(ids, id)
    end
  end
  table.sort(ids)
  local missing = ""
  for i = 1, table.getn(ids) do
    if fx[ids[i]].hex == nil then
      missing = missing .. " " .. ids[i]
    end
  end
  log("ReloadEffects: " .. table.getn(ids) .. " effects, without hex:" .. missing)
end

-- Sprites.
fx["fx_simple_lamp"] = { type = "particle", id = "fx_simple_lamp", texture = "fx/flare" }
fx["fx_spark"] = { type = "particle", id = "fx_spark", texture = "fx/spark", StartSize = "1", EndSize = "0.3" }
-- A fireball cooling through its four frames; it fades out when the camera
-- comes closer than twice its size.
fx["fx_fireball"] = {
  type = "particle", id = "fx_fireball", textures = "fx/explosion0000.bmp",
  ColorController = "CameraDist", CameraDistFactor = "2",
}
fx["fx_smoke_puff"] = { type = "particle_alpha", id = "fx_smoke_puff", texture = "fx/smoke", StartSize = "1", EndSize = "3" }

-- An explosion that stays where it happened, with its sound; sparks that
-- stay on the ship that was hit.
fx["fx_explosion"] = {
  type = "burst", id = "fx_explosion", numParticles = "24", particleID = "fx_fireball",
  vmin = "5", vmax = "40", MinSize = "3", MaxSize = "8", MinLifeTime = "0.6", MaxLifeTime = "1.4",
  color = "FFFFE0A0", color2 = "00802000", friction = "60", notattached = "1",
  sounds = { { id = "fx_snd_explosion" } },
}
-- Hit sparks are small, bright and brief: at larger sizes and half a second
-- of life their soft sprites hung round every fight as dull orange dots.
fx["fx_hit_sparks"] = {
  type = "burst", id = "fx_hit_sparks", numParticles = "10", particleID = "fx_spark",
  vmin = "15", vmax = "40", MinSize = "0.12", MaxSize = "0.3", MinLifeTime = "0.12", MaxLifeTime = "0.25",
  color = "FFFFF0C0", friction = "80",
}

-- A gun's shot: a streak that puts sparks on the ship it hits.
fx["fx_gun"] = {
  type = "bullet", id = "fx_gun", texture = "fx/bullet", velocity = "900", lifetime = "2", len = "6",
  rnd_length_from = "0.8", rnd_length_to = "1.2", startsize = "0.6", color = "FFFFE0A0",
  bursts = { { id = "fx_hit_sparks", size = "1" } },
  sounds = { { id = "fx_snd_gun" } },
}

-- A smoke trail for rockets and damaged ships.
fx["fx_smoke_trail"] = {
  type = "smoke_alpha", id = "fx_smoke_trail", particleID = "fx_smoke_puff", frequency = "20",
  vmin = "0", vmax = "2", MinSize = "0.8", MaxSize = "1.5", MinLifeTime = "1", MaxLifeTime = "2",
  color = "C0808080", color2 = "00404040", friction = "30",
}

-- Engine jets: the fighter's ribbon and a jet of sparks. The ribbon keeps
-- its width to its end and runs lifetime x speed behind the nozzle: at a
-- fighter's 200 a second 0.02 s is half a hull length. The backdrop's camera
-- hangs three to four hull radii from the ship, and a trail of a hull length
-- or more pointing at it drew as a long wide beam across the screen; the
-- colour's alpha dims it to two thirds.
fx["fx_fighter_jet"] = {
  type = "nozzlejet", id = "fx_fighter_jet", texture = "fx/jet_trail", color = "A880C0FF",
  lifetime = "0.02", thickness = "0.5", spawntimer_sec = "0.02",
}
fx["fx_jet_exhaust"] = {
  type = "nozzlejet", id = "fx_jet_exhaust", color = "FFFFA040", lifetime = "0.4", thickness = "0.8",
  particles = { "fx_spark" },
}

-- Sounds: the fighter's engine hum (looping, on the ship), a gun shot and an explosion.
fx["fx_fighter_hum"] = {
  type = "sound", id = "fx_fighter_hum", name = "sounds/engine.wav", loop = "1", priority = "1",
  minrange = "20", maxrange = "400",
}
fx["fx_snd_gun"] = { type = "sound", id = "fx_snd_gun", name = "sounds/gun.wav", minrange = "20", maxrange = "600" }
fx["fx_snd_explosion"] = {
  type = "sound", id = "fx_snd_explosion", name = "sounds/explosion.wav", priority = "2",
  minrange = "50", maxrange = "2000",
}
