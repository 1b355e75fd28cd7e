// The effects' reading of their Lua data tables (fx and mesh) through the Lua
// C API: keys of any text stay keys, never become code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// table[id][key] as text: strings and numbers by Lua's own conversion, ""
// for nil, Booleans and tables (as script_GetString gives them).
std::string FXLuaText(const std::string& table, const std::string& id, const std::string& key);
// The length of the list table[id][key]; 0 when it is no table.
int32_t FXLuaLength(const std::string& table, const std::string& id, const std::string& key);
// table[id][key][index] as text, or its field when field is not empty.
std::string FXLuaItem(const std::string& table, const std::string& id, const std::string& key, int32_t index,
                      const std::string& field = "");
// table[id][key] := value (a string); nothing when table[id] is no table.
void FXLuaSetText(const std::string& table, const std::string& id, const std::string& key, const std::string& value);
