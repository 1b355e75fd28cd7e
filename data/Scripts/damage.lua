-- Damage kinds of the weapons: damage.<name> gives the effect class and its
-- amounts; AddDamage puts one into an "effects" list (a weapon's shot, a
-- mine, a script's hit).

damage = {
  -- The light gun's bullets meet the shield first, then the armour, then
  -- the hull (the kinetic kind passes the shield by).
  kinetic_gun = { class = "TDamageEffect", damage = 20, shieldDamage = 15, armorDamage = 15, speedDamage = 0,
                  temperatureEnemy = 0, temperatureSelf = 1, splash = 0, time = 0 },
  kinetic_raider = { class = "TDamageEffect", damage = 6, shieldDamage = 5, armorDamage = 5, speedDamage = 0,
                     temperatureEnemy = 0, temperatureSelf = 1, splash = 0, time = 0 },
  energy_laser = { class = "TDamageEnergy", damage = 2, shieldDamage = 15, armorDamage = 0, speedDamage = 0,
                   temperatureEnemy = 3, temperatureSelf = 4, splash = 0, time = 0 },
  rocket = { class = "TDamageRocket", damage = 60, shieldDamage = 40, armorDamage = 50, speedDamage = 0,
             temperatureEnemy = 5, temperatureSelf = 0, splash = 150, time = 0 },
  mine = { class = "TDamageDark", damage = 80, shieldDamage = 60, armorDamage = 60, speedDamage = 0,
           temperatureEnemy = 0, temperatureSelf = 0, splash = 100, time = 0 },
  emp = { class = "TDamageEMP", damage = 0, shieldDamage = 100, armorDamage = 0, speedDamage = 0,
          temperatureEnemy = 0, temperatureSelf = 2, splash = 0, time = 0 },
  nano = { class = "TDamageNano", damage = 5, shieldDamage = 0, armorDamage = 0, speedDamage = 0,
           temperatureEnemy = 0, temperatureSelf = 1, splash = 0, time = 4 },
  gravity = { class = "TDamageGravity", damage = 0, shieldDamage = 0, armorDamage = 0, speedDamage = 20,
              temperatureEnemy = 0, temperatureSelf = 2, splash = 0, time = 5 },
}

local amounts = { "damage", "shieldDamage", "armorDamage", "speedDamage", "temperatureEnemy", "temperatureSelf",
                  "splash", "time" }

-- Makes damage[name] as a child of the effects list at `path`; returns the
-- new node's path, nil for an unknown name.
function AddDamage(path, name)
  local d = damage[name]
  if d == nil then
    log("AddDamage: no damage " .. tostring(name))
    return nil
  end
  engine_AddVar(path, name, d.class)
  local node = path .. "." .. name
  for _, amount in ipairs(amounts) do
    engine_SetVar(node .. "." .. amount, tostring(d[amount]))
  end
  return node
end

log("damage.lua: damage kinds loaded")
