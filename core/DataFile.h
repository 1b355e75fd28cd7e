// Saved data read as data: a saved game's files, a profile's settings and
// the settings table come from outside and are never run as the game's code.
#pragma once

#include <string>

struct lua_State;

// The format a save is written in; a save without a number is of format 1.
constexpr int kSaveFormat = 2;

// Reads the file as saved data and pushes a table of the values it
// assigned. Text only, run with no globals, no string methods, and limits
// on instructions and memory; compiled Lua is read only in the plain form
// the earlier builds wrote (a table constructor assigned to globals) and
// never handed to Lua's own loader. On failure pushes nothing and says why;
// a missing file is a failure too.
bool PushDataFile(lua_State* state, const std::string& file, std::string& failure);

// "" when the file reads as saved data holding the table "exec_table",
// else why not ("" for a missing file when it may be missing).
std::string DataFileFault(const std::string& file, bool mayBeMissing);

// The file's "saveFormat" (1 when it names none), 0 when it does not read.
int DataFileFormat(const std::string& file);

// Whether the file's "exec_table" holds the key.
bool DataFileHolds(const std::string& file, const std::string& key);

// Sets a damaged file aside under a free name beside it ("<file>.damaged",
// then ".damaged2", ...); the name it got, "" when it could not be moved.
std::string SetDataFileAside(const std::string& file);

// Reports the file as damaged, naming it and why, and sets it aside.
void ReportDamagedDataFile(const std::string& file, const std::string& fault);

// engine_ReadDataFile(file): the table, or nil and why.
int engine_ReadDataFile(lua_State* state);
