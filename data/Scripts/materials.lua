-- Materials of the demo models, read by the engine key by key as
-- materials[name].key. Every key a material lacks is taken from the
-- alternate material the engine names (the model builders name "checker"),
-- so "checker" defines them all. Colours are ARGB hexadecimal digits
-- without a prefix (six digits mean opaque); maps name textures under
-- "Textures/" without an extension. Texturing techniques: 20 texture only,
-- 30 texture times lit colour, 50 texture added to the screen, 60 texture
-- times colour added to the screen.

-- The default sampling of a map: linear filters, a slight sharpening bias.
local function map(name)
  return { name = name, mipmaps = "1", mipbias = "-0.5", minfilter = "2", magfilter = "2", mipfilter = "2" }
end

materials = {
  checker = {
    id = "checker",
    texture_technique = "20",
    diffuse_color = "FFFFFFFF",
    specular_color = "FF000000",
    ambient_color = "FF808080",
    emissive_color = "FF000000",
    power = "1",
    diffuse_map = map("general/checker"),
  },
  -- Hulls read as metal: a broad highlight (a low power, since the light is
  -- worked out at the vertices), and the system's ambient taken in full so
  -- that the side away from the sun stays readable.
  hull = { id = "hull", texture_technique = "30", diffuse_color = "FFE8ECF2", specular_color = "FFB0B0B0",
           ambient_color = "FFA4A6A8", power = "10", diffuse_map = map("fighter_hull") },
  wings = { id = "wings", texture_technique = "30", diffuse_color = "FFD8E0F0", specular_color = "FF808080",
            ambient_color = "FFB0B8CC", power = "8", diffuse_map = map("fighter_wings") },
  -- Tinted glass: its side away from the sun takes the ambient as the hull
  -- does, or it reads as a black hole in the ship.
  canopy = { id = "canopy", texture_technique = "30", diffuse_color = "FF4060A0", specular_color = "FFC0C0C0",
             ambient_color = "FF607080", power = "48", diffuse_map = map("metal") },
  -- A wreck's charred hull: dull, blended by its lit alpha so that the
  -- wreck's fade (its ship unit lowers the alpha) thins it away.
  wreck = { id = "wreck", texture_technique = "80", diffuse_color = "FFFFFFFF", specular_color = "FF303030",
            ambient_color = "FFA09890", power = "10", diffuse_map = map("wreck") },
  metal = { id = "metal", texture_technique = "30", diffuse_color = "FFE6E4E0", specular_color = "FFA0A0A0",
            ambient_color = "FFD8D6D2", power = "10", diffuse_map = map("metal") },
  -- The station takes the system's ambient as a ship's hull does, so its
  -- side away from the sun reads as dark metal, not as a black shape.
  hub = { id = "hub", texture_technique = "30", diffuse_color = "FFE4E8EC", specular_color = "FF909090",
          ambient_color = "FFF0F4FF", power = "8", diffuse_map = map("station_hub") },
  station_ring = { id = "station_ring", texture_technique = "30", diffuse_color = "FFD8DEEA", specular_color = "FF909090",
                   ambient_color = "FFE8ECF8", power = "8", diffuse_map = map("station_hub") },
  -- The station's guiding beams and tractor beam: their texture's light
  -- added to the screen, unlit, so the side away from the sun shines too.
  beam = { id = "beam", texture_technique = "50", diffuse_map = map("fx/beam") },
  tractor = { id = "tractor", texture_technique = "50", diffuse_map = map("fx/tractor") },
  -- The commander's head: skin with a soft sheen, glossy eyes, matte hair
  -- and cloth, the headset's metal, and the comm screen behind her, which
  -- shines by itself.
  skin = { id = "skin", texture_technique = "30", diffuse_color = "FFFFFFFF", specular_color = "FF303030",
           ambient_color = "FFB0A8A8", power = "12", diffuse_map = map("face") },
  eye = { id = "eye", texture_technique = "30", diffuse_color = "FFFFFFFF", specular_color = "FFFFFFFF",
          ambient_color = "FFC0C0C0", power = "60", diffuse_map = map("eye") },
  hair = { id = "hair", texture_technique = "30", diffuse_color = "FFFFFFFF", ambient_color = "FFA0A0A0",
           diffuse_map = map("hair") },
  uniform = { id = "uniform", texture_technique = "30", diffuse_color = "FFFFFFFF", ambient_color = "FFA0A0A0",
              diffuse_map = map("uniform") },
  headset = { id = "headset", texture_technique = "30", diffuse_color = "FF505458", specular_color = "FFA0A0A0",
              ambient_color = "FF606060", power = "40", diffuse_map = map("metal") },
  comm_screen = { id = "comm_screen", texture_technique = "20", diffuse_map = map("comm_screen") },
  planet = { id = "planet", texture_technique = "30", ambient_color = "FF202020", diffuse_map = map("planet") },
  sky = { id = "sky", texture_technique = "20", diffuse_map = map("sky") },
  -- A range sphere: a faint grid of light added to the screen; the sphere
  -- effect gives it its colour and opacity as its ambient light.
  range_sphere = { id = "range_sphere", texture_technique = "60", diffuse_color = "FF000000",
                   ambient_color = "FFFFFFFF", diffuse_map = map("fx/range_sphere") },
  shield = { id = "shield", texture_technique = "60", diffuse_color = "FF80C0FF", diffuse_map = map("fx/shield") },
  -- The shield flash's caps, their textures mapped round the hit point.
  shield_hit = { id = "shield_hit", texture_technique = "60", diffuse_color = "FF80C0FF",
                 diffuse_map = map("fx/shield_hit") },
  shield_core = { id = "shield_core", texture_technique = "60", diffuse_color = "FFC0E0FF",
                  diffuse_map = map("fx/shield_core") },
  jet = { id = "jet", texture_technique = "50", diffuse_map = map("fx/jet") },
  flare = { id = "flare", texture_technique = "50", diffuse_map = map("fx/flare") },
  -- The jump gate's parts: light added to the screen, full in the ambient
  -- light the gate's scene colour gives, so no side of it is dark.
  portal_rim = { id = "portal_rim", texture_technique = "60", diffuse_color = "FFFFFFFF", ambient_color = "FFFFFFFF",
                 diffuse_map = map("fx/portal_rim") },
  portal_iris = { id = "portal_iris", texture_technique = "60", diffuse_color = "FFFFFFFF", ambient_color = "FFFFFFFF",
                  diffuse_map = map("fx/portal_iris") },
  portal_flash = { id = "portal_flash", texture_technique = "60", diffuse_color = "FFFFFFFF",
                   ambient_color = "FFFFFFFF", diffuse_map = map("fx/portal_flash") },
  ring = { id = "ring", texture_technique = "60", diffuse_color = "FFFFF0D0", diffuse_map = map("fx/ring") },
  -- The sprite renderers draw with the material of their name; each sprite
  -- brings its own texture, tinted by its colour. 80 and 110 blend by the
  -- sprite colour's alpha (110 doubles it).
  fx_burst = { id = "fx_burst", texture_technique = "60", diffuse_map = map("fx/fx_burst") },
  fx_smoke_blend = { id = "fx_smoke_blend", texture_technique = "80", diffuse_map = map("fx/fx_smoke_blend") },
  fx_lamp = { id = "fx_lamp", texture_technique = "60", diffuse_map = map("fx/fx_lamp") },
  fx_smoke_alpha = { id = "fx_smoke_alpha", texture_technique = "110", diffuse_map = map("fx/fx_smoke_alpha") },
}

-- The credits preview draws its ship as a wire frame: the schematic's lines
-- in one blue, shaded by the preview's lamps.
materials.schematic = { id = "schematic", texture_technique = "30", diffuse_color = "FFFFFFFF",
                        ambient_color = "FF404040", specular_color = "FF000000", power = "1",
                        diffuse_map = map("schematic") }
