// Any text put into a Lua command as a literal must come back from Lua
// byte for byte, and must never end the literal early.
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "core/LuaQuote.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lua_State* state = luaL_newstate();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string chunk = "return " + LuaQuote(text) + ", 'end'";
  if (luaL_loadbuffer(state, chunk.data(), chunk.size(), "quote") != 0 || lua_pcall(state, 0, 2, 0) != 0) std::abort();
  size_t length = 0;
  const char* back = lua_tolstring(state, -2, &length);
  bool same = back && std::string(back, length) == text && lua_tostring(state, -1) == std::string("end");
  lua_settop(state, 0);
  if (!same) std::abort();
  return 0;
}
