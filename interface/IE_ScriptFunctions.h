// The interface's script functions: the desktop's description commands and
// direct access to nodes by name or handle.
#pragma once

#include <string>

class TSensNode;

// Registers the interface's handlers; the start-up calls it before the Lua
// state opens.
void IE_RegisterScriptFunctions();

// The live sensitive node behind handle text ("$" and hexadecimal digits, or
// decimal); unknown, stale or other objects' handles are reported like
// malformed text (fatal), naming the context. nullptr after a report that
// returns.
TSensNode* NodeFromHandleText(const std::string& text, const std::string& context);

// The last command engine_Desktop ran, each word preceded by a space.
const std::string& LastDesktopScript();
