-- The sky and planets of the demo system: materials of the sky and planet
-- models, the sky's mesh entry (star field, dust and fogs), the planets'
-- mesh and space-model entries, and the sun's lens flare. Tables the engine
-- reads by size (Stars, DustParticles, the fogs) are keyed: length() counts
-- their entries.

materials = materials or {}
local function map(name)
  return { name = name, mipmaps = "1", mipbias = "-0.5", minfilter = "2", magfilter = "2", mipfilter = "2" }
end
materials.skytops = { id = "skytops", texture_technique = "50", diffuse_map = map("skytops") }
materials.skystar = { id = "skystar", texture_technique = "50", diffuse_map = map("fx/flare") }
materials.giant = { id = "giant", texture_technique = "30", ambient_color = "FF181818", diffuse_map = map("giant") }
materials.moon = { id = "moon", texture_technique = "30", ambient_color = "FF202020", diffuse_map = map("moon") }
materials.clouds = { id = "clouds", texture_technique = "60", diffuse_color = "FFFFFFFF", diffuse_map = map("clouds") }
materials.giant_ring = { id = "giant_ring", texture_technique = "60", diffuse_color = "FFFFF0E0",
                         diffuse_map = map("giant_ring") }
materials.halo = { id = "halo", texture_technique = "60", diffuse_color = "FF6080C0", diffuse_map = map("fx/flare") }

mesh = mesh or {}

-- The sky of the demo system: point and big stars where the density map
-- "sky_alpha" is bright, warm grey dust, a faint blue haze on distant things.
mesh["demo_sky"] = {
  path = "data/models/sky",
  name = "sky",
  Stars = { maxstars = "4000", maxbigstars = "400" },
  DustParticles = { DustLen = "15", BaseColor = "FF706050", DecayConstant = "4000", LenghDecayConstant = "1500" },
  GlobalSkyFog = { fogEnable = "0" },
  GlobalFog = { fogEnable = "0" },
  LocalSkyFog = { fogEnable = "0" },
}

mesh["planet_giant"] = { path = "data/models/planets", name = "giant" }
mesh["planet_moon"] = { path = "data/models/planets", name = "moon" }

-- Space models of planets: the body, then its layers from the inside out;
-- phase in radians, rps in turns a second, oreol marks a halo.
spacemodel = spacemodel or {}
spacemodel["planet_giant"] = {
  mesh = "planet_giant",
  base_geomobject = "base",
  phase = "0",
  rps = "0.002",
  atmosphere = {
    { geomobject = "atmosphere", phase = "0.5", rps = "0.004" },
    { geomobject = "RING_main", phase = "0", rps = "0" },
    { geomobject = "halo", oreol = "1" },
  },
}
spacemodel["planet_moon"] = {
  mesh = "planet_moon",
  base_geomobject = "base",
  rps = "0.001",
  atmosphere = {},
}

-- The sun's flare: the sun's disc and its corona with rays on the sun,
-- then the lens's faint ghosts along the line through the view's centre.
-- The second element is the hexagon the sky test follows.
fx = fx or {}
fx["SUNLIGHT_01"] = {
  id = "SUNLIGHT_01",
  lens = {
    { RelativePos = "0", RelativeSize = "0.1", texture = "lens_sun.bmp" },
    { RelativePos = "0.3", RelativeSize = "0.08", texture = "lens_hex.bmp" },
    { RelativePos = "0", RelativeSize = "0.8", texture = "lens_glow.bmp" },
    { RelativePos = "0.15", RelativeSize = "0.03", texture = "lens_ghost.bmp" },
    { RelativePos = "0.42", RelativeSize = "0.05", texture = "lens_ghost.bmp" },
    { RelativePos = "0.5", RelativeSize = "0.13", texture = "lens_hex.bmp" },
    { RelativePos = "0.62", RelativeSize = "0.22", texture = "lens_ring.bmp" },
  },
}
