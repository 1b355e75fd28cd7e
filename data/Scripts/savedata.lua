-- Tables as Lua text and back: profiles and saved games are kept this way.

local function quoteKey(key)
  if type(key) == "number" then
    return "[" .. key .. "]"
  end
  return "[" .. string.format("%q", key) .. "]"
end

-- The value as Lua source text (numbers, strings, Booleans and nested tables).
function saveData(value, indent)
  indent = indent or ""
  local kind = type(value)
  if kind == "string" then
    return string.format("%q", value)
  elseif kind == "number" or kind == "boolean" then
    return tostring(value)
  elseif kind == "table" then
    local inner = indent .. "  "
    local text = "{\n"
    for k, v in pairs(value) do
      text = text .. inner .. quoteKey(k) .. " = " .. saveData(v, inner) .. ",\n"
    end
    return text .. indent .. "}"
  end
  return "nil"
end

-- The value of text made by saveData, or nil when it does not load.
function loadData(text)
  local chunk = loadstring("return " .. text)
  if chunk == nil then
    return nil
  end
  return chunk()
end
