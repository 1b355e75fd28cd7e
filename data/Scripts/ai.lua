-- AI models of the demo's ships and the task sequences they run. A ship's
-- "ai_model" names an entry of the table ai, whose engineType is the
-- model's class; the engine then calls setAi(path, name), which hangs the
-- model's hooks. The models' decisions replace a ship's task queue with one
-- of the sequences built here under "sequences" (InitAi, from beh_Init);
-- each ends in a check event that leads to the next decision.

ai = ai or {}

-- The default model of every ship: anchors and patrols, no decisions.
ai.dummy = { engineType = "TGameObjectEmptyShipAIModel", loyalty = 0 }
-- A fighter: patrols its anchors, attacks, keeps its distance, dodges hits.
-- The demo's fighters fly about 200 a second: they close in from beyond
-- 1400 and turn away nearer than 500.
ai.fighter = {
  engineType = "TGameObjectShipAIModel", loyalty = 0, maxAnchorRange = 4000, maxAttackRange = 1400, minAttackRange = 500,
}
-- A fighter that fires only launchers at big ships and only guns at others.
ai.advanced = {
  engineType = "TGameObjectAdvancedAiModel", loyalty = 0, maxAnchorRange = 4000, maxAttackRange = 1400,
  minAttackRange = 500,
}
-- A heavy ship: fights from farther out with its own sequences and holds
-- its course when hit; it comes within a light gun's reach.
ai.heavy = {
  engineType = "THeavyShipAiModel", loyalty = 0, maxAnchorRange = 5000, maxAttackRange = 1500, minAttackRange = 600,
  steady = true,
}
-- Support ships keep near their anchor and fly to the most damaged ally of
-- another model. "regen" gives up and rams the enemy once it has no ally
-- left; "core" repairs and strengthens the allies round it at each visit.
ai.regen = { engineType = "TGameObjectRegenAIModel", loyalty = 0, maxAnchorRange = 4000 }
ai.core = { engineType = "TGameObjectCoreAIModel", loyalty = 0, maxAnchorRange = 4000 }

-- Hooks of the model at `path`.ai: the Lua code its events run after their
-- native functions. The path comes as an argument and is quoted into the
-- code, never pasted as it is.
function setAi(path, name)
  local model = path .. ".ai"
  local desc = ai[name] or ai.dummy
  if desc.engineType ~= "TGameObjectEmptyShipAIModel" and not desc.steady then
    -- A hit makes the ship swerve: one fluctuation of five seconds.
    engine_SetVar(model .. ".onDamaged", string.format("aiSwerve(%q)", model))
  end
  for _, key in ipairs({ "maxAnchorRange", "maxAttackRange", "minAttackRange" }) do
    if desc[key] ~= nil then
      engine_SetVar(model .. "." .. key, tostring(desc[key]))
    end
  end
  engine_Execute(model .. ".onInit")
end

-- The hook of a model's "onDamaged": the damage effect is tmp[2]. A support
-- ship's repair comes as a negative hit; it is no reason to swerve, or its
-- allies would jink away from every fight at each of its sessions.
function aiSwerve(model)
  local hit = tmp ~= nil and tmp[2] or nil
  local damage = hit ~= nil and engine_GetPath(hit) .. ".damage" or nil
  if damage ~= nil and engine_IsVar(damage) == 1 and (tonumber(engine_GetVar(damage)) or 0) < 0 then
    return
  end
  engine_Execute(model .. ".enableFluctuationMove")
end

-- The ship `id` in "obj" takes the model `name`, the anchor `anchor` (an
-- object of "obj") with the range `range` around it (the model's own when
-- nil) and starts its first scan; a given `enemy` (an object of "obj") is
-- proposed to it first, as an ally's call to assist would.
function aiStart(id, name, anchor, range, enemy)
  local path = "obj." .. id
  engine_SetVar(path .. ".ai_model", name)
  if anchor ~= nil and engine_IsVar("obj." .. anchor) == 1 then
    engine_SetVar(path .. ".ai.curAnchor", engine_GetHex("obj." .. anchor))
  end
  if enemy ~= nil and engine_IsVar("obj." .. enemy) == 1 then
    engine_SetVar(path .. ".ai.assistEnemy", engine_GetHex("obj." .. enemy))
  end
  if range ~= nil then
    engine_SetVar(path .. ".ai.maxAnchorRange", tostring(range))
  end
  engine_Execute(path .. ".ai.onScan")
end

-- --- what engine_AttackActuality asks of a ship

local attackDefaults = { loyalty = 0, altObj = "" }

function getAlParam(id, key)
  local name = engine_IsVar("obj." .. id .. ".ai_model") == 1 and engine_GetVar("obj." .. id .. ".ai_model") or ""
  local desc = ai[name] or ai.dummy
  local value = desc[key]
  if value == nil then
    value = attackDefaults[key]
  end
  return value
end

function getShipFraction(id)
  if engine_IsVar("obj." .. id .. ".fraction") ~= 1 then
    return ""
  end
  return engine_GetVar("obj." .. id .. ".fraction")
end

-- The attitude of the ship's faction toward the other faction (100 to its
-- own, 50 where none is set).
function getShipFractRep(id, fraction)
  local own = getShipFraction(id)
  if own == "" or fraction == "" then
    return 50
  end
  if own == fraction then
    return 100
  end
  local path = "fractions." .. own .. ".attitudes." .. fraction
  if engine_IsVar(path) ~= 1 then
    return 50
  end
  return math.floor((tonumber(engine_GetVar(path)) or 50) + 0.5)
end

-- A statistic's field rounded; ships see (sensibility) fully and hide
-- (invisibility) nothing unless their statistics say otherwise.
local paramDefaults = { sensibility = 100, invisibility = 0 }

function getRoundShipParamVar(id, param, field)
  local path = "obj." .. id .. ".param." .. param .. "." .. field
  if engine_IsVar(path) ~= 1 then
    return paramDefaults[param] or 0
  end
  return math.floor((tonumber(engine_GetVar(path)) or 0) + 0.5)
end

-- --- sequences

-- A sequence: a task manager under "sequences" whose queue holds the
-- templates, each a { class, parameters } pair, queued in order.
local function sequence(name, steps)
  local path = "sequences." .. name
  if engine_IsVar(path) == 1 then
    engine_DelVar(path)
  end
  engine_AddVar("sequences", name, "TGameObjTaskManager")
  for index, step in ipairs(steps) do
    local id = "t" .. index
    engine_AddVar(path, id, step[1])
    local keys = {}
    for key in pairs(step[2] or {}) do
      table.insert(keys, key)
    end
    table.sort(keys)
    for _, key in ipairs(keys) do
      engine_SetVar(path .. "." .. id .. "." .. key, tostring(step[2][key]))
    end
    engine_Execute(path .. "." .. id .. ".isLast")
  end
end

-- A relink and an event act at once and then wait the default 0.3 s: the
-- copy a ship runs takes only their link's or event's name, no time.
local function relink(link)
  return { "TTaskrelinkDefaultAiObject", { aiObjString = link } }
end
local function event(name)
  return { "TTaskaiEvent", { eventId = name } }
end
local function wait(time)
  return { "TTaskwait", { time = time } }
end
local function fly(time)
  return { "TTaskoneStepAttackToDefAiObj", { time = time } }
end
local function flyTo(time)
  return { "TTaskoneStepToDefAiObj", { time = time } }
end
local function shoot(time)
  return { "TTaskoneShotToDefAiObj", { time = time } }
end

-- Times in seconds.
function InitAi()
  -- Far from the enemy: turn on it, pick the weapons, close in firing. Each
  -- shot task fires a short burst.
  sequence("newAttackManeur", {
    relink("curEnemy"), event("activateBestWeapon"), fly(0.5), shoot(0), shoot(0), event("werifyAttackDistance"),
  })
  -- In range: keep on it and fire.
  sequence("continueAttackManeur", {
    relink("curEnemy"), event("activateBestWeapon"), fly(0.2), shoot(0), shoot(0), shoot(0),
    event("werifyAttackDistance"),
  })
  -- Too near: a last burst (mines drop behind), a manoeuvre point beyond the
  -- enemy, out to it, then check again.
  sequence("leaveFromObj", {
    relink("curEnemy"), event("activateBestWeapon"), shoot(0), event("newRndPoint"), relink("curManeurPoint"),
    flyTo(5.0), relink("curEnemy"), event("werifyAttackDistance"),
  })
  -- On to the patrol point.
  sequence("patrolProcess", {
    relink("curPatrolPoint"), flyTo(2.0), event("werifyPatrolRange"),
  })
  -- Nothing to do: look again a little later, back to the anchor if far.
  sequence("nothing", {
    { "TTaskstop", { time = 1.5 } }, event("werifyAnchorDistance"), event("onScan"),
  })
  sequence("goToCurAnchor", {
    relink("curAnchor"), flyTo(3.0), event("onScan"),
  })
  sequence("onInToCurAnchor", {
    wait(0.5), event("onScan"),
  })
  sequence("onShutdown", {
    { "TTaskstop", { time = 0.3 } },
  })
  -- The heavy ship's: slower turns onto the enemy, longer bursts, and a
  -- longer run out past the enemy before it comes round. (A run back to its
  -- anchor would leave it hovering out of the fight beside a player who
  -- fights there, and 1500 away from one who fights elsewhere.)
  sequence("newAttackManeur_heavy", {
    relink("curEnemy"), event("activateBestWeapon"), fly(1.5), shoot(0.5), event("werifyAttackDistance"),
  })
  sequence("continueAttackManeur_heavy", {
    relink("curEnemy"), event("activateBestWeapon"), fly(1.0), shoot(0.5), shoot(0.5),
    event("werifyAttackDistance"),
  })
  sequence("leaveFromObj_heavy", {
    relink("curEnemy"), event("newRndPoint"), relink("curManeurPoint"), flyTo(6.0), relink("curEnemy"),
    event("werifyAttackDistance"),
  })
  -- Support ships: to the ally to mend (the core model mends all round it
  -- on arrival, then rests, so that a steady attack outpaces its sessions),
  -- then look again; away to the anchor from a rocket; alone,
  -- at the enemy until the blast.
  sequence("newSupportMove", {
    relink("curAlly"), flyTo(3.0), event("onScan"),
  })
  sequence("newCoreSupportMove", {
    relink("curAlly"), flyTo(3.0), event("healingSession"), wait(12.0), event("onScan"),
  })
  sequence("supportRunFromRocket", {
    relink("curAnchor"), flyTo(2.0), event("onScan"),
  })
  sequence("supportSuicide", {
    relink("curEnemy"), flyTo(5.0), event("onShutdown"),
  })
  log("InitAi: sequences ready")
end

log("ai.lua: AI models loaded")
