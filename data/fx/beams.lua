-- Beams and hit effects: lasers, shield flashes, hull scorch marks, range
-- spheres, model effects and the jump gate, with the mesh entries of their
-- models. Loaded after effects.lua, whose bursts and lamp sprite they use.

fx = fx or {}
mesh = mesh or {}

mesh["shield_hit"] = { path = "data/models/fx", name = "shield_hit" }
mesh["fx_sphere"] = { path = "data/models/fx", name = "sphere" }
mesh["portal"] = { path = "data/models/fx", name = "portal" }
mesh["beacon"] = { path = "data/models/fx", name = "beacon", zksubobjects = { "mast", "lamp" } }
mesh["hit_ring"] = { path = "data/models/fx", name = "ring", zksubobjects = { "base" } }

-- Lasers: a beam that fades over its lifetime and sparks where it strikes;
-- half a fighter's height across, so it stays a line close up.
fx["fx_laser_red"] = {
  type = "laser", id = "fx_laser_red", texture = "fx/laser", color = "FFFF6040", lifetime = "0.4",
  thickness = "0.8", bursts = { { id = "fx_hit_sparks", size = "1" }, { id = "fx_hit_ring", size = "1" } },
}
-- A ring model that flashes for half a second where a laser strikes, moving with the ship hit.
fx["fx_hit_ring"] = { type = "mesh", id = "fx_hit_ring", LifeTime = "0.5", meshname = "hit_ring" }
fx["fx_laser_green"] = {
  type = "laser", id = "fx_laser_green", texture = "fx/laser_green", color = "FF60FF80", lifetime = "0.6",
  thickness = "1", bursts = { { id = "fx_hit_sparks", size = "1" }, { id = "fx_explosion", size = "1" } },
}

-- A hit on a ship's shield: two caps flash and fade over half a second, a
-- glow brightening and fading with them.
fx["fx_glow_shield"] = { type = "glow", id = "fx_glow_shield", size = "1.5", color = "FF80C0FF", texture = "fx/glow" }
fx["fx_shield_hit"] = {
  type = "shield", id = "fx_shield_hit", mesh = "shield_hit", gloweffect = "fx_glow_shield",
  intensity_keys = {
    { percents = "0", intensity = "1.0" },
    { percents = "30", intensity = "0.6" },
    { percents = "100", intensity = "0" },
  },
}

-- A scorch mark that darkens in and fades over half a minute.
fx["fx_defect_hull"] = {
  type = "defect", id = "fx_defect_hull", texture = "fx/defect", LifeTime = "30", SpawnTime = "0.2",
  size = "1", color = "FFFFFFFF", color2 = "00FFFFFF",
}

-- A range sphere; scripts give it its radius, colour and opacity.
fx["fx_range_sphere"] = { type = "sphere", id = "fx_range_sphere", mesh = "fx_sphere", r = "100", color = "FF4080FF", opacity = "0.3" }

-- A beacon that follows a unit for ten seconds; the aimed one turns once to the player.
fx["fx_beacon"] = { type = "mesh", id = "fx_beacon", LifeTime = "10", meshname = "beacon" }
fx["fx_beacon_aim"] = { type = "directed_mesh", id = "fx_beacon_aim", LifeTime = "10", meshname = "beacon" }

-- A jump gate: opens for 3 s, stays open between 3 and 7 s until told to close, closes by 10 s.
fx["fx_portal"] = { type = "portal", id = "fx_portal", mesh = "portal", t1 = "30", t2 = "70" }

-- The demo fighter's shield flash and hull marks.
if mesh["fighter"] ~= nil then
  mesh["fighter"].shield = "fx_shield_hit"
  mesh["fighter"].defect = "fx_defect_hull"
end

-- The nebula's gas clouds: one large translucent puff on each "fog:" sphere
-- of the nebula's model, sized to the sphere, in two lumps of gas so the
-- lobes do not repeat. A puff fades out as the camera comes inside it, where
-- the system's fog tints the view instead.
fx["fx_fog_nebula"] = {
  type = "particle_alpha", id = "fx_fog_nebula", texture = "fx/nebula", StartSize = "1", EndSize = "1",
  ColorController = "CameraDist", CameraDistFactor = "0.7",
}
fx["fx_fog_nebula_b"] = {
  type = "particle_alpha", id = "fx_fog_nebula_b", texture = "fx/nebula_b", StartSize = "1", EndSize = "1",
  ColorController = "CameraDist", CameraDistFactor = "0.7",
}
