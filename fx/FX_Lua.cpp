/*
 * Reads and writes entries of global Lua tables by walking the Lua stack from the global table to
 * the entry and on to the key. Each public function first asks for the state and gives an empty
 * result, or does nothing, when there is none. The helpers share one rule: from the first push on,
 * exactly one extra value lies on the stack, whether the walk succeeds or stops early. That is why
 * a single pop at the end fits every path.
 */
#include "fx/FX_Lua.h"

#include <lua.hpp>

#include "core/LuaMachine.h"
#include "core/ScriptFunctions.h"

namespace {

// Replaces the table on top by its field, read raw (no metamethod runs);
// false when the top is no table.
bool descend(lua_State* state, const std::string& key) {
  // With table T on top, the stack goes from T to T, key, then T, value, and finally value. On
  // failure nothing is pushed or removed, so the caller still has one value to pop.
  if (!lua_istable(state, -1)) return false;
  lua_pushlstring(state, key.data(), key.size());
  lua_rawget(state, -2);
  lua_remove(state, -2);
  return true;
}

// Pushes table[id] (global table) and answers whether it is a table; the
// caller pops one value either way.
bool pushEntry(lua_State* state, const std::string& table, const std::string& id) {
  // Pushed with an explicit length, so a name holding a zero byte is not cut short.
  lua_pushlstring(state, table.data(), table.size());
  lua_rawget(state, LUA_GLOBALSINDEX);
  return descend(state, id) && lua_istable(state, -1);
}

std::string topText(lua_State* state) {
  // Checked by type because other values, such as true or a table, have to give empty text.
  const int type = lua_type(state, -1);
  return type == LUA_TSTRING || type == LUA_TNUMBER ? ScriptArgText(state, lua_gettop(state)) : std::string();
}

lua_State* luaState() {
  return gLuaMachine ? gLuaMachine->State() : nullptr;
}

}  // namespace

std::string FXLuaText(const std::string& table, const std::string& id, const std::string& key) {
  lua_State* state = luaState();
  if (!state) return std::string();
  std::string text;
  if (pushEntry(state, table, id) && descend(state, key)) text = topText(state);
  lua_pop(state, 1);
  return text;
}

int32_t FXLuaLength(const std::string& table, const std::string& id, const std::string& key) {
  lua_State* state = luaState();
  if (!state) return 0;
  int32_t length = 0;
  if (pushEntry(state, table, id) && descend(state, key) && lua_istable(state, -1))
    length = static_cast<int32_t>(lua_objlen(state, -1));
  lua_pop(state, 1);
  return length;
}

std::string FXLuaItem(const std::string& table, const std::string& id, const std::string& key, int32_t index,
                      const std::string& field) {
  lua_State* state = luaState();
  if (!state) return std::string();
  std::string text;
  if (pushEntry(state, table, id) && descend(state, key) && lua_istable(state, -1)) {
    // Lua lists start at 1. An index past the end pushes nil, which leads to empty text with or
    // without a field.
    lua_rawgeti(state, -1, index);
    lua_remove(state, -2);
    if (field.empty() || descend(state, field)) text = topText(state);
  }
  lua_pop(state, 1);
  return text;
}

void FXLuaSetText(const std::string& table, const std::string& id, const std::string& key, const std::string& value) {
  lua_State* state = luaState();
  if (!state) return;
  if (pushEntry(state, table, id)) {
    lua_pushlstring(state, key.data(), key.size());
    lua_pushlstring(state, value.data(), value.size());
    // Takes key and value off the stack and leaves the entry for the common pop. Being raw, it
    // runs no __newindex.
    lua_rawset(state, -3);
  }
  lua_pop(state, 1);
}
