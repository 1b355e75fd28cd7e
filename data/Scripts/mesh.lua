-- Mesh table: one entry per model a game object can wear, by mesh id. The
-- engine reads an entry from its "mesh" node; when the node lacks an id it
-- calls updateMeshToEngine(id), which copies the entry there.

mesh = mesh or {}

mesh["fighter"] = {
  path = "data/models/ships",
  name = "fighter",
  zksubobjects = {},
}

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
      engine_AddVar(path, key, "TBaseGameObjectList")
    end
    local keys = {}
    for k in pairs(value) do
      table.insert(keys, k)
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
