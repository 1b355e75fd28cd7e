-- Tables as Lua text and back: profiles and saved games are kept this way.

local function quoteKey(key)
  if type(key) == "number" then
    return "[" .. key .. "]"
  end
  return "[" .. string.format("%q", key) .. "]"
end

-- The value as Lua source text (numbers, strings, Booleans and nested tables).
-- The pieces are gathered and joined once: joining as it went copied the text
-- so far at every key, and a long value took minutes to save.
local function appendText(value, indent, parts)
  local kind = type(value)
  if kind == "string" then
    parts[#parts + 1] = string.format("%q", value)
  elseif kind == "number" or kind == "boolean" then
    parts[#parts + 1] = tostring(value)
  elseif kind == "table" then
    local inner = indent .. "  "
    parts[#parts + 1] = "{\n"
    for k, v in pairs(value) do
      parts[#parts + 1] = inner .. quoteKey(k) .. " = "
      appendText(v, inner, parts)
      parts[#parts + 1] = ",\n"
    end
    parts[#parts + 1] = indent .. "}"
  else
    parts[#parts + 1] = "nil"
  end
end

function tableToText(value, indent)
  local parts = {}
  appendText(value, indent or "", parts)
  return table.concat(parts)
end

-- A Lua table keeps no order of its keys, but a node's children have one
-- (a ship's slots are its weapons panel's columns): each saved node lists
-- its children's names in the tree's order as its array part, which the
-- tree never reads and loadData makes missing nodes by.
local function addChildOrder(path, values)
  local listing = loadstring("return " .. tostring(engine_GetTable(path)))
  local names = listing and listing() or {}
  local count = 0
  for _, name in ipairs(names) do
    local value = values[name]
    if value ~= nil then
      count = count + 1
      values[count] = name
      if type(value) == "table" and not string.find(name, ".", 1, true) then
        addChildOrder(path .. "." .. name, value)
      end
    end
  end
end

-- The engine saves a tree node by copying it into exec_table and calling
-- saveData with the node's dotted path, the file name and the save format.
function saveData(path, file, format)
  local handle, message = io.open(file, "wb")
  if handle == nil then
    log("saveData(" .. path .. "): " .. tostring(message))
    return
  end
  if type(exec_table) == "table" then
    addChildOrder(path, exec_table)
  end
  if format ~= nil then
    handle:write("saveFormat = ", tostring(format), "\n")
  end
  handle:write("exec_table = ", tableToText(exec_table), "\n")
  handle:close()
end

-- Nodes the saved table holds that the tree lacks (a camera player's tracks
-- after its reset, a list's entries) are made first: tables of their saved
-- class, values of their list's child class, else of their own kind.
local function addMissingNodes(path, values)
  -- First the children the save listed in their order, then any others.
  local keys = {}
  local listed = {}
  for _, key in ipairs(values) do
    if type(key) == "string" and values[key] ~= nil and not listed[key] then
      listed[key] = true
      table.insert(keys, key)
    end
  end
  for key in pairs(values) do
    if type(key) == "string" and not listed[key] then
      table.insert(keys, key)
    end
  end
  for _, key in ipairs(keys) do
    local value = values[key]
    if type(value) == "table" then
      local child = path .. "." .. key
      if engine_IsVar(child) == 0 and type(value.engineType) == "string" then
        engine_AddVar(path, key, value.engineType)
      end
      addMissingNodes(child, value)
    elseif key ~= "engineType" and key ~= "childClass" and engine_IsVar(path .. "." .. key) == 0 then
      -- A value the scripts added to a node of their own (a launcher's
      -- "bulletType" and mine timings) comes back as a value of its kind.
      local class = values.childClass
      if type(class) ~= "string" then
        class = type(value) == "number" and "TGameObjectSubParam" or "TGameObjectStringParam"
      end
      engine_AddVar(path, key, class)
    end
  end
end

-- Reads a file written by saveData as data (engine_ReadDataFile) and hands
-- its values to the node at path; true when it did. A missing or damaged
-- file changes nothing.
function loadData(path, file)
  local values, message = engine_ReadDataFile(file)
  exec_table = values and values.exec_table
  if type(exec_table) ~= "table" then
    log("loadData(" .. path .. "): " .. file .. ": " .. tostring(message or "it holds no saved table"))
    exec_table = nil
    return false
  end
  addMissingNodes(path, exec_table)
  engine_UpdateToEngine(path, "exec_table")
  return true
end
