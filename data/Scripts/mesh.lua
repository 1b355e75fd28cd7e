-- Mesh table: one entry per model a game object can wear, by mesh id. The
-- engine reads an entry from its "mesh" node; when the node lacks an id it
-- calls updateMeshToEngine(id), which copies the entry there.

mesh = mesh or {}

-- The demo fighter: two engine jets with their glowing lamps, a blinking
-- and a pulsing flare on the wing tips, the canopy as a sub-object and an
-- engine hum; its turret hangs at the model's "turret01". Its shield and hit
-- defect come with the hit effects.
mesh["fighter"] = {
  path = "data/models/ships",
  name = "fighter",
  defectSizeMultiplier = "1.5",
  nozzles = {
    { helper_name = "nozzle01", fx_name = "fx_fighter_jet", size = "1.2", texture = "fx/flare",
      color = "FF80C0FF", percents = "15", frequency = "12" },
    { helper_name = "nozzle02", fx_name = "fx_fighter_jet", size = "1.2", texture = "fx/flare",
      color = "FF80C0FF", percents = "15", frequency = "12" },
  },
  flares = {
    { max_point_name = "lamp_l", texture = "fx/flare", texture_interface = "", animation = "BLINK",
      phase = "0", dynamic = "0", frequency = "1", size = "0.8" },
    { max_point_name = "lamp_r", texture = "fx/flare", texture_interface = "", animation = "SINUS",
      phase = "0.5", dynamic = "0", frequency = "0.5", size = "0.8" },
  },
  zksubobjects = { "canopy" },
  helpersound = { "fx_fighter_hum" },
  shield = "",
  defect = "",
  cylinders = {},
  rays = {},
  -- The player's flight model: 200 a second reached in 4 s, 90 degrees a
  -- second of turn; the statistics move the values between the ranges.
  physic_params = {
    ph_StaticRotate90Time = "1", ph_StartMoveAngle = "30", ph_MaxPitchAngle = "85",
    ph_MaxVelocity = "200", ph_AccelerateTime = "4", ph_RotateDistance = "0",
    ph_RotateForceMultiply = "4", ph_RotateFading = "1", ph_MaxRotateVelocity = "90",
    ph_RollForceMultiply = "20", ph_RollFading = "4", ph_MaxRollAngle = "40",
    ph_Type = "player", ph_UseInFindWay = "1",
  },
  minmax_ph_param = {
    rollForceMultiply = { min = "10", max = "20" }, rollFading = { min = "3", max = "4" },
    rollAngle = { min = "20", max = "40" }, rotateVelocity = { min = "45", max = "90" },
    -- The turn's spin follows the stick within a tenth of a second or two,
    -- so it stops soon after the stick does.
    rotateMass = { min = "0.2", max = "0.1" }, maxVelocity = { min = "100", max = "200" },
    accelerateTime = { min = "6", max = "4" },
  },
}

-- A computer-steered fighter on the same model: a wingman of the player.
mesh["fighter_wing"] = {
  path = "data/models/ships",
  name = "fighter",
  nozzles = mesh["fighter"].nozzles,
  flares = {},
  zksubobjects = { "canopy" },
  helpersound = {},
  shield = "",
  defect = "",
  cylinders = {},
  rays = {},
  physic_params = {
    ph_StaticRotate90Time = "1", ph_StartMoveAngle = "30", ph_MaxPitchAngle = "45",
    ph_MaxVelocity = "180", ph_AccelerateTime = "3", ph_RotateDistance = "0",
    ph_RotateForceMultiply = "4", ph_RotateFading = "1", ph_MaxRotateVelocity = "80",
    ph_RollForceMultiply = "20", ph_RollFading = "4", ph_MaxRollAngle = "35",
    ph_Type = "small", ph_UseInFindWay = "1",
  },
  minmax_ph_param = {
    rollForceMultiply = { min = "10", max = "20" }, rollFading = { min = "3", max = "4" },
    rollAngle = { min = "20", max = "35" }, rotateVelocity = { min = "40", max = "80" },
    rotateMass = { min = "0.5", max = "0.25" }, maxVelocity = { min = "90", max = "180" },
    accelerateTime = { min = "5", max = "3" },
  },
}

-- A station: a hub and a ring, standing still; ships steer around it.
mesh["station"] = {
  path = "data/models/stations",
  name = "station",
  zksubobjects = {},
  nozzles = {},
  flares = {},
  helpersound = {},
  shield = "",
  defect = "",
  cylinders = {},
  rays = {},
  physic_params = {
    ph_StaticRotate90Time = "10", ph_StartMoveAngle = "0", ph_MaxPitchAngle = "0",
    ph_MaxVelocity = "1", ph_AccelerateTime = "1", ph_RotateDistance = "0",
    ph_RotateForceMultiply = "0", ph_RotateFading = "0", ph_MaxRotateVelocity = "1",
    ph_RollForceMultiply = "0", ph_RollFading = "0", ph_MaxRollAngle = "0",
    ph_Type = "big", ph_UseInFindWay = "1",
  },
  minmax_ph_param = {
    rollForceMultiply = { min = "0", max = "0" }, rollFading = { min = "0", max = "0" },
    rollAngle = { min = "0", max = "0" }, rotateVelocity = { min = "1", max = "1" },
    rotateMass = { min = "1", max = "1" }, maxVelocity = { min = "1", max = "1" },
    accelerateTime = { min = "1", max = "1" },
  },
}

-- A freighter: a long, slow hull that the skirmish's raiders strike; its
-- scorches are ten times the template's size.
mesh["freighter"] = {
  path = "data/models/ships",
  name = "freighter",
  defectSizeMultiplier = "10",
  nozzles = {
    { helper_name = "nozzle01", fx_name = "fx_fighter_jet", size = "12", texture = "fx/flare",
      color = "FF80C0FF", percents = "15", frequency = "4" },
  },
  flares = {},
  zksubobjects = {},
  helpersound = {},
  shield = "",
  defect = "",
  cylinders = {},
  rays = {},
  physic_params = {
    ph_StaticRotate90Time = "20", ph_StartMoveAngle = "10", ph_MaxPitchAngle = "10",
    ph_MaxVelocity = "20", ph_AccelerateTime = "10", ph_RotateDistance = "0",
    ph_RotateForceMultiply = "1", ph_RotateFading = "1", ph_MaxRotateVelocity = "5",
    ph_RollForceMultiply = "0", ph_RollFading = "1", ph_MaxRollAngle = "0",
    ph_Type = "big", ph_UseInFindWay = "1",
  },
}

-- The light turret: its model is "data/models/guns/turret_light.cm", named
-- by the gun id; it turns 90 degrees a second, its barrel 60, through a half
-- circle either way and from level to 80 degrees up.
mesh["turret_light"] = {
  path = "data/models/guns",
  name = "turret_light",
  zksubobjects = {},
}

gunmodel = gunmodel or {}
gunmodel["turret_light"] = {
  mesh = "turret_light",
  physic_params = {
    TurretRotV = "90",
    BurrelRotV = "60",
    RighTurretAngle = "180",
    LefTurretAngle = "-180",
    UpBurrelAngle = "80",
    DownBurrelAngle = "0",
  },
}

-- The talking head of the interface's viewports: a face whose mouth opens
-- over its ".cma", framed by the animation's two cameras.
mesh["commander"] = {
  path = "data/models/heads",
  name = "commander",
  zksubobjects = {},
  flares = {},
}

-- The intro clip: "data/cinematics/intro.avi" plays in place of a model.
mesh["intro"] = {
  path = "data/cinematics",
  name = "intro",
  zksubobjects = {},
  flares = {},
}

-- Space object patterns: each names its mesh and a parent pattern whose
-- values it takes over ("default": none); InitPatterns makes them nodes.
spaceobj = spaceobj or {}
spaceobj["fighter"] = { parent = "default", spacemodel = "fighter" }

-- The node paths of the engine's tree are dotted: a key holding a dot names
-- no child and is left out.
local function copyValue(path, key, value)
  if string.find(key, ".", 1, true) then
    log("updateMeshToEngine: key with a dot left out: " .. path .. " " .. key)
    return
  end
  local node = path .. "." .. key
  if type(value) == "table" then
    if engine_IsVar(node) == 0 then
      -- An entry itself is a mesh description, its tables plain lists unless
      -- they name their class (the effect entries of "destroyFx").
      engine_AddVar(path, key, path == "mesh" and "TGameMesh" or (value.class or "TBaseGameObjectList"))
    end
    local keys = {}
    for k in pairs(value) do
      if k ~= "class" then
        table.insert(keys, k)
      end
    end
    table.sort(keys, function(a, b)
      if type(a) == "number" and type(b) == "number" then
        return a < b
      end
      return tostring(a) < tostring(b)
    end)
    for i = 1, table.getn(keys) do
      copyValue(node, tostring(keys[i]), value[keys[i]])
    end
  else
    if engine_IsVar(node) == 0 then
      engine_AddVar(path, key, "TGameObjectStringParam")
    end
    engine_SetVar(node, tostring(value))
  end
end

-- Copies mesh[id] under the engine's "mesh" node; an unknown id adds nothing.
function updateMeshToEngine(id)
  local entry = mesh[id]
  if entry == nil then
    log("updateMeshToEngine: no mesh " .. tostring(id))
    return
  end
  copyValue("mesh", tostring(id), entry)
end

log("mesh.lua: mesh table loaded")

-- The credits page's preview: the fighter's outline on a coarse grid, whose
-- wire frame reads as a schematic where the fighter's own was a dense mesh.
mesh["fighter_schematic"] = {
  path = "data/models/ships", name = "fighter_schematic", nozzles = {}, flares = {}, zksubobjects = {},
  helpersound = {}, shield = "", defect = "", cylinders = {}, rays = {},
}

