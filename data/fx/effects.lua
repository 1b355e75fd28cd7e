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
-- A fireball: a white-hot sprite that cools through yellow and orange to a
-- dark red as it grows and fades, brightest at its birth.
fx["fx_fireball"] = {
  type = "particle", id = "fx_fireball", texture = "fx/explosion0000", StartSize = "0.6", EndSize = "1.5",
}
fx["fx_smoke_puff"] = { type = "particle_alpha", id = "fx_smoke_puff", texture = "fx/smoke", StartSize = "1", EndSize = "3" }
-- An explosion's smoke: it spreads less than a trail's puff, so a cloud
-- seen from close by does not grey out the screen.
fx["fx_smoke_cloud"] = {
  type = "particle_alpha", id = "fx_smoke_cloud", texture = "fx/smoke", StartSize = "0.7", EndSize = "1.8",
}
-- An explosion's white-hot flash, its shock ring (a ring sprite that grows
-- and fades) and its glowing fragments.
fx["fx_flash"] = { type = "particle", id = "fx_flash", texture = "fx/flare", StartSize = "0.6", EndSize = "1.2" }
fx["fx_shock"] = { type = "particle", id = "fx_shock", texture = "fx/shock_ring", StartSize = "0.1", EndSize = "1" }
fx["fx_debris"] = { type = "particle", id = "fx_debris", texture = "fx/debris", StartSize = "1", EndSize = "0.4" }

-- An explosion that stays where it happened, with its sound: a rocket's or
-- a mine's, and the fireball of a ship's death.
fx["fx_explosion"] = {
  type = "burst", id = "fx_explosion", numParticles = "24", particleID = "fx_fireball",
  vmin = "4", vmax = "30", MinSize = "3", MaxSize = "7", MinLifeTime = "0.9", MaxLifeTime = "1.8",
  color = "FFFFF8D0", color2 = "00801800", friction = "60", notattached = "1",
  sounds = { { id = "fx_snd_explosion" } },
}
-- A ship's death adds the rest: a flash brighter than anything on screen,
-- a shock ring, sparks flung far, fragments that glow as they tumble away
-- and, once the fire has cooled, a thin smoke that drifts apart. Smoke
-- over the fire reads as holes in it, so it comes after.
fx["fx_explosion_flash"] = {
  type = "burst", id = "fx_explosion_flash", numParticles = "3", particleID = "fx_flash",
  vmin = "0", vmax = "3", MinSize = "16", MaxSize = "24", MinLifeTime = "0.5", MaxLifeTime = "0.8",
  color = "FFFFFFFF", color2 = "00FF9040", friction = "0", notattached = "1",
}
fx["fx_explosion_shock"] = {
  type = "burst", id = "fx_explosion_shock", numParticles = "1", particleID = "fx_shock",
  vmin = "0", vmax = "0", MinSize = "55", MaxSize = "55", MinLifeTime = "1.1", MaxLifeTime = "1.1",
  color = "FFFFF0D0", color2 = "00FF5010", friction = "0", notattached = "1",
}
fx["fx_explosion_sparks"] = {
  type = "burst", id = "fx_explosion_sparks", numParticles = "48", particleID = "fx_spark",
  vmin = "40", vmax = "150", MinSize = "0.4", MaxSize = "1", MinLifeTime = "0.7", MaxLifeTime = "1.8",
  color = "FFFFF8D0", color2 = "00FF6010", friction = "20", notattached = "1",
}
fx["fx_explosion_debris"] = {
  type = "burst", id = "fx_explosion_debris", numParticles = "16", particleID = "fx_debris",
  vmin = "15", vmax = "55", MinSize = "1", MaxSize = "2.2", MinLifeTime = "2", MaxLifeTime = "3.5",
  color = "FFFFD090", color2 = "00601000", friction = "4", notattached = "1",
}
fx["fx_explosion_smoke"] = {
  type = "burst", id = "fx_explosion_smoke", numParticles = "8", particleID = "fx_smoke_cloud",
  vmin = "3", vmax = "10", MinSize = "3", MaxSize = "5", MinLifeTime = "1.8", MaxLifeTime = "3",
  color = "48A09080", color2 = "00605850", friction = "20", notattached = "1",
}

-- Hit sparks are small, bright and brief: at larger sizes and half a second
-- of life their soft sprites hung round every fight as dull orange dots.
fx["fx_hit_sparks"] = {
  type = "burst", id = "fx_hit_sparks", numParticles = "10", particleID = "fx_spark",
  vmin = "15", vmax = "40", MinSize = "0.12", MaxSize = "0.3", MinLifeTime = "0.12", MaxLifeTime = "0.25",
  color = "FFFFF0C0", friction = "80",
}

-- A gun's shot: a streak that puts sparks on the ship it hits. It flies at
-- the speed the HUD's lead mark reckons with, so the mark is where it meets.
fx["fx_gun"] = {
  type = "bullet", id = "fx_gun", texture = "fx/bullet", velocity = "3000", lifetime = "0.6", len = "6",
  rnd_length_from = "0.8", rnd_length_to = "1.2", startsize = "0.6", color = "FFFFE0A0",
  bursts = { { id = "fx_hit_sparks", size = "1" } },
  sounds = { { id = "fx_snd_gun" } },
}

-- A smoke trail for rockets and damaged ships: puffs close enough to merge
-- into one plume, light and thin so they never read as holes in the view.
-- Fifty a second is one a step; at a fighter's 200 a second they lie 4
-- apart, less than a puff's width.
fx["fx_smoke_trail"] = {
  type = "smoke_alpha", id = "fx_smoke_trail", particleID = "fx_smoke_puff", frequency = "50",
  vmin = "0", vmax = "2", MinSize = "1.6", MaxSize = "2.4", MinLifeTime = "1", MaxLifeTime = "1.8",
  color = "58A8A4A0", color2 = "00707070", friction = "30",
}

-- Engine jets: the fighter's ribbon and a jet of sparks. The ribbon keeps
-- its width to its end and runs lifetime x speed behind the nozzle: at a
-- fighter's 200 a second 0.01 s is a quarter of a hull length. The
-- backdrop's camera hangs three to four hull radii from the ship, and a
-- longer trail pointing at it drew as a beam across the screen; the
-- texture's white core and blue fringe make it read as hot exhaust, and the
-- colour's alpha dims it to two thirds.
fx["fx_fighter_jet"] = {
  type = "nozzlejet", id = "fx_fighter_jet", texture = "fx/jet_trail", color = "A8A0D0FF",
  lifetime = "0.01", thickness = "0.4", spawntimer_sec = "0.02",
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
