// Lua string literals built from any text, so a name or value pasted into a
// command can never change the command around it.
#pragma once

#include <string>

// The text as a double-quoted Lua literal: quote, backslash, line ends, NUL
// and other control bytes are escaped; every other byte stays as it is.
std::string LuaQuote(const std::string& text);
