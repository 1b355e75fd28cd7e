-- Equipment of the demo: the gun models and weapon meshes, the item
-- prototypes CreateItem makes into "items" (guns, laser, rocket launcher,
-- mine layer, each with its effects and damage from the damage table), the
-- loadouts EquipShip puts into a ship's slots, and the fighter's
-- destruction, damage and collision effects.

mesh = mesh or {}
gunmodel = gunmodel or {}

-- Guns hang at a slot object of the ship's model; each model has its base
-- (the "cannon" the gun loader reads) and the helper "weapon" at the muzzle.
for _, id in ipairs({ "gun_light", "laser_light", "rocket_pod", "mine_layer" }) do
  mesh[id] = { path = "data/models/guns", name = id, zksubobjects = {} }
end
gunmodel["gun_light"] = { mesh = "gun_light", type = "gun" }
gunmodel["laser_light"] = { mesh = "laser_light", type = "ray" }
gunmodel["rocket_pod"] = { mesh = "rocket_pod", type = "gun" }
gunmodel["mine_layer"] = { mesh = "mine_layer", type = "gun" }

-- Projectiles with a model of their own. A rocket flies as a missile: its
-- velocity turns onto its target, where a ship-like unit's pull toward the
-- target only swung it round the target for good.
local function weaponMesh(id, model, kind)
  return {
    path = "data/models/weapons", name = model, zksubobjects = {}, nozzles = {}, flares = {}, helpersound = {},
    shield = "", defect = "", cylinders = {}, rays = {},
    destroyFx = { { class = "TDestroyFxLink", fx = "fx_explosion", helperId = "", time = "0" } },
    physic_params = {
      ph_StaticRotate90Time = "0.5", ph_StartMoveAngle = "90", ph_MaxPitchAngle = "90",
      ph_MaxVelocity = "400", ph_AccelerateTime = "0.5", ph_RotateDistance = "0",
      ph_RotateForceMultiply = "8", ph_RotateFading = "1", ph_MaxRotateVelocity = "180",
      ph_RollForceMultiply = "0", ph_RollFading = "1", ph_MaxRollAngle = "0",
      ph_Type = kind, ph_UseInFindWay = "0",
    },
  }
end
mesh["general_missile"] = weaponMesh("general_missile", "rocket", "missile")
mesh["mine"] = weaponMesh("mine", "mine", "small")
-- The mine's metal takes much of the ambient light, so it shows in an
-- interface viewport (lit by its scene colour only) as in space.
materials = materials or {}
materials.mine = {
  id = "mine", texture_technique = "30", diffuse_color = "FFC8C8C0", specular_color = "FF808080",
  ambient_color = "FFB0B0B0", power = "32",
  diffuse_map = { name = "metal", mipmaps = "1", mipbias = "-0.5", minfilter = "2", magfilter = "2", mipfilter = "2" },
}
-- The scene an item turns in inside an interface viewport (its track and cameras).
mesh["items_scene"] = { path = "data/models/anim", name = "items_scene" }

-- A ship's wreck: the ship's entry on a charred, broken model of its own
-- ("<model>_wreck"), without jets, lamps or hum, drifting slowly; it smokes,
-- tumbles and fades away at the end of its life rather than exploding.
function WreckMesh(shipMeshId, model)
  local wreck = {}
  for key, value in pairs(mesh[shipMeshId]) do
    wreck[key] = value
  end
  wreck.name = model
  wreck.destroyFx = {}
  wreck.collisionFx = {}
  wreck.nozzles = {}
  wreck.flares = {}
  wreck.helpersound = {}
  wreck.zksubobjects = {}
  wreck.physic_params = {
    ph_StaticRotate90Time = "6", ph_StartMoveAngle = "180", ph_MaxPitchAngle = "90",
    ph_MaxVelocity = "15", ph_AccelerateTime = "4", ph_RotateDistance = "0",
    ph_RotateForceMultiply = "1", ph_RotateFading = "1", ph_MaxRotateVelocity = "20",
    ph_RollForceMultiply = "0", ph_RollFading = "1", ph_MaxRollAngle = "0",
    ph_Type = "barga", ph_UseInFindWay = "0",
  }
  wreck.minmax_ph_param = nil
  return wreck
end

-- A ship's destruction: the explosion's parts, a second fireball and a
-- second spray of sparks, smoke once the fire has cooled, and half a second
-- in the wreck of that mesh id, trailing the damage smoke for its 20 seconds.
function ShipDestroyFx(wreckMeshId)
  return {
    { class = "TDestroyFxLink", fx = "fx_explosion_flash", helperId = "", time = "0" },
    { class = "TDestroyFxLink", fx = "fx_explosion", helperId = "", time = "0" },
    { class = "TDestroyFxLink", fx = "fx_explosion_shock", helperId = "", time = "0" },
    { class = "TDestroyFxLink", fx = "fx_explosion_sparks", helperId = "", time = "0" },
    { class = "TDestroyFxLink", fx = "fx_explosion_debris", helperId = "", time = "0.05" },
    { class = "TDestroyFxLink", fx = "fx_explosion", helperId = "", time = "0.3" },
    { class = "TDestroyFxLink", fx = "fx_explosion_sparks", helperId = "", time = "0.6" },
    { class = "TDestroyFxLink", fx = "fx_explosion_smoke", helperId = "", time = "1" },
    { class = "TDestroyFxAbandonedLink", mesh = wreckMeshId, time = "0.5", lifetime = "20",
      fx = "fx_smoke_trail", helperId = "" },
  }
end

-- The fighter explodes, leaves its wreck, smokes below 30 % armour and
-- throws sparks where it collides.
if mesh["fighter"] then
  mesh["fighter"].destroyFx = ShipDestroyFx("fighter_wreck")
  mesh["fighter"].collisionFx = { { class = "TDestroyFxLink", fx = "fx_hit_sparks", helperId = "", time = "0" } }
  mesh["fighter_wreck"] = WreckMesh("fighter", "fighter_wreck")
end
shipDamageFx = {
  fighter = { { fx = "fx_smoke_trail", procent = "30", param = "armor", helperId = "" } },
}

-- Item prototypes. Statistics are { max, cur, speed }; "reload" is the
-- reload time in seconds (the reloading statistic refills at 1 a second).
itemproto = {
  gun_light = {
    name = "Light gun", shortName = "Gun", presetGroup = 1, mesh = "gun_light", class = 1, group = "kinetic", bulletType = 2, reload = 0.25,
    charge = { 1000, 1000, -1 }, energyTake = 5, mass = 2, range = 1500,
    gun = {
      oneBarrelDelay = 0, twoBarrelDelay = 0.05,
      shot = { bulletType = "TGameObjectBullet", mainFx = "fx_gun", startFx = "fx_hit_sparks", endFx = "fx_hit_sparks",
               defectFx = "fx_defect_hull", shotMinDelay = 0, shotMaxDelay = 0.02, lifetime = 2, helperId = "weapon",
               damage = "kinetic_gun" },
    },
  },
  laser_light = {
    name = "Light laser", shortName = "Laser", presetGroup = 2, mesh = "laser_light", class = 1, group = "energy", bulletType = 2, reload = 0.5,
    charge = { 500, 500, -1 }, energyTake = 10, mass = 3, range = 1200,
    gun = {
      oneBarrelDelay = 0, twoBarrelDelay = 0,
      shot = { bulletType = "TGameObjectBullet", mainFx = "fx_laser_bolt", startFx = "fx_laser_red",
               endFx = "fx_hit_sparks", defectFx = "fx_defect_hull", shotMinDelay = 0, shotMaxDelay = 0, lifetime = 1,
               helperId = "weapon", damage = "energy_laser" },
    },
  },
  -- Weapons are class 1, fired on the ship's shot event; bulletType 1 makes
  -- them launchers. Rockets go out as the pod's shots, so they home on the
  -- ship's "rocketTarget" (else fly to the aim point); mines are launched
  -- and wait for a hostile ship. An AI model enables a launcher while its
  -- enemy is between "minRange" and "range" away: rockets from afar, mines
  -- while the enemy is as near as the fight brings it, where it may fly
  -- over them.
  rocket_pod = {
    name = "Rocket pod", shortName = "Rockets", mesh = "rocket_pod", class = 1, group = "rocket", bulletType = 1, reload = 2,
    charge = { 8, 8, -1 }, energyTake = 5, mass = 6, minRange = 800, range = 3000,
    gun = {
      oneBarrelDelay = 0, twoBarrelDelay = 0,
      shot = { bulletType = "TGameObjectRocket", mainFx = "fx_smoke_trail", startFx = "fx_hit_sparks",
               endFx = "fx_explosion", defectFx = "fx_defect_hull", spacemodel = "general_missile",
               shotMinDelay = 0, shotMaxDelay = 0, lifetime = 8, helperId = "weapon", damage = "rocket" },
    },
  },
  mine_layer = {
    name = "Mine layer", shortName = "Mines", mesh = "mine_layer", class = 1, group = "mine", bulletType = 1, reload = 3,
    charge = { 4, 4, -1 }, energyTake = 2, mass = 8, minRange = 0, range = 1500,
    launcher = {
      launch = { bulletType = "TGameObjectMine", startFx = "fx_hit_sparks", endFx = "fx_explosion",
                 spacemodel = "mine", lifetime = 120, helperId = "weapon", damage = "mine",
                 activateRadius = 300, activateTime = 2 },
    },
  },
}

-- The raiders' gun: the light gun, slower to reload, with lighter bullets,
-- so that three of them wear a player down in about a minute, not seconds.
itemproto.gun_raider = { gun = { shot = {} } }
for key, value in pairs(itemproto.gun_light) do
  if key ~= "gun" then
    itemproto.gun_raider[key] = value
  end
end
for key, value in pairs(itemproto.gun_light.gun) do
  itemproto.gun_raider.gun[key] = value
end
itemproto.gun_raider.gun.shot = {}
for key, value in pairs(itemproto.gun_light.gun.shot) do
  itemproto.gun_raider.gun.shot[key] = value
end
itemproto.gun_raider.name = "Raider gun"
itemproto.gun_raider.reload = 0.5
itemproto.gun_raider.gun.shot.damage = "kinetic_raider"

-- The laser's bolt: a fast, short-lived streak that carries the damage; the
-- beam (beams.lua) is its muzzle effect, from the barrel to the aim point.
fx = fx or {}
fx["fx_laser_bolt"] = fx["fx_laser_bolt"] or {
  type = "bullet", id = "fx_laser_bolt", texture = "fx/bullet", velocity = "3000", lifetime = "0.5", len = "20",
  startsize = "0.4", color = "FF60C0FF", bursts = { { id = "fx_hit_sparks", size = "0.6" } },
  sounds = { { id = "fx_snd_gun" } },
}
fx["fx_laser_flash"] = fx["fx_laser_flash"] or {
  type = "burst", id = "fx_laser_flash", numParticles = "4", particleID = "fx_spark",
  vmin = "0", vmax = "5", MinSize = "0.5", MaxSize = "1", MinLifeTime = "0.1", MaxLifeTime = "0.2",
  color = "FF60C0FF", friction = "20",
}

local function setStat(path, values)
  engine_SetVar(path .. ".max", tostring(values[1]))
  engine_SetVar(path .. ".cur", tostring(values[2]))
  engine_SetVar(path .. ".speed", tostring(values[3]))
end

local function addText(path, name, value)
  engine_AddVar(path, name, "TGameObjectStringParam")
  engine_SetVar(path .. "." .. name, tostring(value))
end

-- The shot or launch description of a weapon table, with its damage.
local function addShot(listPath, class, shot)
  engine_AddVar(listPath, "shot", class)
  local path = listPath .. ".shot"
  for _, key in ipairs({ "spacemodel", "mainFx", "endFx", "startFx", "defectFx", "shieldFx", "helperId" }) do
    if shot[key] ~= nil and engine_IsVar(path .. "." .. key) == 1 then
      engine_SetVar(path .. "." .. key, shot[key])
    end
  end
  for _, key in ipairs({ "lifetime", "shotMinDelay", "shotMaxDelay" }) do
    if shot[key] ~= nil and engine_IsVar(path .. "." .. key) == 1 then
      engine_SetVar(path .. "." .. key, tostring(shot[key]))
    end
  end
  if class == "TGameObjectShotEffect" then
    engine_SetVar(path .. ".bulletType", shot.bulletType)
  else
    -- Launched objects take the description's subtree: their own keys go along.
    addText(path, "bulletType", shot.bulletType)
    for _, key in ipairs({ "activateRadius", "activateTime" }) do
      if shot[key] ~= nil then
        engine_AddVar(path, key, "TGameObjectSubParam")
        engine_SetVar(path .. "." .. key, tostring(shot[key]))
      end
    end
  end
  AddDamage(path .. ".effects", shot.damage)
  return path
end

-- Makes items[name] from itemproto[proto]; returns its path, nil for an
-- unknown prototype.
function CreateItem(name, proto)
  local p = itemproto[proto]
  if p == nil then
    log("CreateItem: no item prototype " .. tostring(proto))
    return nil
  end
  engine_AddVar("items", name, p.itemClass or "TGameItem")
  local path = "items." .. name
  engine_SetVar(path .. ".name", p.name)
  engine_SetVar(path .. ".mesh", p.mesh)
  for _, key in ipairs({ "class", "bulletType", "energyTake", "mass", "range" }) do
    engine_SetVar(path .. "." .. key, tostring(p[key] or 0))
  end
  if p.minRange ~= nil then
    engine_SetVar(path .. ".minRange", tostring(p.minRange))
  end
  engine_SetVar(path .. ".group", p.group or "")
  -- The weapons panel's texts and choices: the name on its place, the
  -- group a preset turns on, the kind of a usable item (1 repair, 2 cooling).
  engine_SetVar(path .. ".shortName", p.shortName or "")
  engine_SetVar(path .. ".functionalType", tostring(p.functionalType or 0))
  if p.presetGroup ~= nil then
    engine_AddVar(path, "presetGroup", "TGameObjectIntParam")
    engine_SetVar(path .. ".presetGroup", tostring(p.presetGroup))
  end
  setStat(path .. ".reloading", { p.reload, p.reload, 1 })
  setStat(path .. ".charge", p.charge)
  -- A turret's gun aims itself: its effect carries the turret's AI model.
  if p.gun then
    engine_AddVar(path .. ".effects", "gun", p.turret and "TGameObjectTurretEffect" or "TGameObjectGunEffect")
    local gun = path .. ".effects.gun"
    engine_SetVar(gun .. ".oneBarrelDelay", tostring(p.gun.oneBarrelDelay))
    engine_SetVar(gun .. ".twoBarrelDelay", tostring(p.gun.twoBarrelDelay))
    addShot(gun .. ".shots", "TGameObjectShotEffect", p.gun.shot)
  end
  if p.launcher then
    engine_AddVar(path .. ".effects", "launcher", "TGameObjectLauncherEffect")
    addShot(path .. ".effects.launcher.shots", "TGameObjectLaunchEffect", p.launcher.launch)
  end
  if p.regenerator then
    engine_AddVar(path .. ".effects", "regenerator", "TRegeneratorEffect")
    for key, value in pairs(p.regenerator) do
      engine_SetVar(path .. ".effects.regenerator." .. key, tostring(value))
    end
  end
  return path
end

-- The fighter's cockpit: an item of class 99 whose model hangs at the
-- ship's slot "cockpit01", hidden until the cockpit view ("cockpitOn")
-- puts the camera at its "cam_pos", looking to its "cam_dir".
mesh["cockpit_fighter"] = {
  path = "data/models/cockpits", name = "cockpit_fighter", zksubobjects = {}, nozzles = {}, flares = {},
}
gunmodel["cockpit_fighter"] = { mesh = "cockpit_fighter", type = "wing" }
-- An item without charge is never in use, and one never in use cannot be
-- put out of use: the view would stay on. Its charge lasts (no drain).
itemproto.cockpit_fighter = {
  name = "Fighter cockpit", mesh = "cockpit_fighter", class = 99, itemClass = "TGameItemCockpit", group = "hull",
  bulletType = 0, reload = 0, charge = { 1, 1, 0 }, energyTake = 0, mass = 0, range = 0,
}

-- The repair kit: E turns it on; while its charge lasts (ten seconds) the
-- hull and armour mend and the shield fills fast, and it stops by itself
-- once all three are whole. It sits in the fighter's slot "item01".
mesh["repair_kit"] = { path = "data/models/guns", name = "repair_kit", zksubobjects = {} }
gunmodel["repair_kit"] = { mesh = "repair_kit", type = "gun" }
itemproto.repair_kit = {
  name = "Repair kit", shortName = "Repair", mesh = "repair_kit", class = 2, functionalType = 1, group = "hull",
  bulletType = 0, reload = 0, charge = { 10, 10, -1 }, energyTake = 0, mass = 1, range = 0,
  regenerator = { DPRegen = 15, APRegen = 10, SPRegen = 30 },
}

-- Slots of the loadouts: the slot object on the ship's model, the gun model
-- type it takes and the item prototype put into it.
loadouts = {
  player = {
    { slot = "gun01", class = "gun", proto = "gun_light" },
    { slot = "gun02", class = "gun", proto = "gun_light" },
    { slot = "laser01", class = "ray", proto = "laser_light" },
    { slot = "rocket01", class = "gun", proto = "rocket_pod" },
    { slot = "mine01", class = "gun", proto = "mine_layer" },
    { slot = "cockpit01", class = "wing", proto = "cockpit_fighter" },
    { slot = "item01", class = "gun", proto = "repair_kit" },
  },
  enemy = {
    { slot = "gun01", class = "gun", proto = "gun_raider" },
    { slot = "gun02", class = "gun", proto = "gun_raider" },
  },
}

-- Equips obj[ship] with loadouts[loadout]: a slot per entry holding a new
-- item named after the ship and the slot (linked in the next frame), and the
-- damage effects of its model. Returns the number of slots made.
function EquipShip(ship, loadout)
  local slots = loadouts[loadout]
  local shipPath = "obj." .. ship
  if slots == nil or engine_IsVar(shipPath) == 0 then
    log("EquipShip: no ship " .. tostring(ship) .. " or loadout " .. tostring(loadout))
    return 0
  end
  for _, s in ipairs(slots) do
    local itemName = ship .. "_" .. s.slot
    if CreateItem(itemName, s.proto) ~= nil then
      engine_AddVar(shipPath .. ".slots", s.slot, "TGameSlot")
      local slot = shipPath .. ".slots." .. s.slot
      engine_SetVar(slot .. ".helper", s.slot)
      engine_SetVar(slot .. ".class", s.class)
      engine_SetVar(slot .. ".itemType", tostring(itemproto[s.proto].class))
      engine_SetVar(slot .. ".item", itemName)
    end
  end
  local model = engine_GetVar(shipPath .. ".spacemodel")
  for i, entry in ipairs(shipDamageFx[model] or {}) do
    local name = "dfx" .. i
    engine_AddVar(shipPath .. ".damageFx", name, "TGameObjectDamageFxLink")
    for key, value in pairs(entry) do
      engine_SetVar(shipPath .. ".damageFx." .. name .. "." .. key, value)
    end
  end
  return table.getn(slots)
end

log("items.lua: " .. "item prototypes loaded")
