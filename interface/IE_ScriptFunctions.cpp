/*
 * Lets Lua scripts drive the interface: send description commands to the desktop, read and change
 * nodes, and switch scene drawing. A handler takes its arguments off the Lua stack first, then
 * works inside GuardedScriptWork under its own fault text. Nodes are reached by name through
 * gDeskTop or by handle text; the lookups report a failure themselves, and handlers still test for
 * nullptr because a report may return.
 */
#include "interface/IE_ScriptFunctions.h"

#include <cmath>
#include <vector>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_EngineServ.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_Tools.h"
#include "interface/IE_ViewportNodes.h"

namespace {

// Written by engine_Desktop before its command runs, so it already names a command that fails or
// is still running.
std::string gLastDesktopScript;

// A node by name through the desktop's lookup; a name that is not found
// ends the program with the function's fault text.
TSensNode* nodeByName(const std::string& name, const char* faultText) {
  uint8_t fault = 0;
  // A missing desktop, an unknown name and a node that is no TSensNode all end as nullptr after
  // the cast, so one report covers the three.
  TSimpleNode* node = gDeskTop ? gDeskTop->GetChild(fault, name, true) : nullptr;
  auto* sensitive = dynamic_cast<TSensNode*>(node);
  if (!sensitive) ReportError(faultText, "mhl");
  return sensitive;
}

int engine_Desktop(lua_State* state) {
  std::vector<std::string> tokens;
  std::string script;
  // Lua arguments count from 1. The arguments "A" and "B" become two tokens and the script text "
  // A B".
  for (int i = 1; i <= ScriptArgCount(state); ++i) {
    tokens.push_back(ScriptArgText(state, i));
    script += " " + tokens.back();
  }
  gLastDesktopScript = script;
  return GuardedScriptWork("engine_Desktop fault", [&] {
    uint8_t fault = 0;
    gTiTools->RunScript(fault, tokens);
    if (fault != 0) ReportError("engine_Desktop fault: script = " + script, "m");
    return 0;
  });
}

int get_hex(lua_State* state) {
  const std::string name = ScriptArgText(state, 1);
  return GuardedScriptWork("get_hex fault", [&] {
    TSensNode* node = nodeByName(name, "get_hex fault");
    return node ? ScriptPushText(state, node->HexHandle()) : 0;
  });
}

int get_visible(lua_State* state) {
  const std::string name = ScriptArgText(state, 1);
  return GuardedScriptWork("get_visible fault", [&] {
    TSensNode* node = nodeByName(name, "get_visible fault");
    // Tells the node's own flag only; a node under a hidden parent can still give 1.
    return node ? ScriptPushNumber(state, node->GetVisible() ? 1 : 0) : 0;
  });
}

int getfast_visible(lua_State* state) {
  const std::string handle = ScriptArgText(state, 1);
  return GuardedScriptWork("getfast_visible fault", [&] {
    TSensNode* node = NodeFromHandleText(handle, "getfast_visible");
    return node ? ScriptPushNumber(state, node->GetVisible() ? 1 : 0) : 0;
  });
}

int setfast_visible(lua_State* state) {
  const std::string handle = ScriptArgText(state, 1);
  const double visible = ScriptArgCheckedNumber(state, 2, "setfast_visible");
  return GuardedScriptWork("setfast_visible fault", [&] {
    // Only a number that rounds to 1 shows the node: 0.6 and 1.4 do, 0 and 2 hide it. SetVisible
    // is virtual, so an opacity node changes its opacity as well.
    if (TSensNode* node = NodeFromHandleText(handle, "setfast_visible"))
      node->SetVisible(std::nearbyint(visible) == 1.0);
    return 0;
  });
}

// A label by handle; a node of another class is reported as a bad handle.
TLabelNode* labelFromHandleText(const std::string& handle, const char* context) {
  int32_t number = 0;
  auto* label = TryTextToInt(handle, number) ? HandleTo<TLabelNode>(static_cast<uint32_t>(number)) : nullptr;
  if (!label) ReportError("Exception zks2i: _str=" + handle + ": " + context, "mhl");
  return label;
}

int setfast_text(lua_State* state) {
  const std::string handle = ScriptArgText(state, 1);
  const std::string text = ScriptArgText(state, 2);
  return GuardedScriptWork("setfast_text fault", [&] {
    if (TLabelNode* label = labelFromHandleText(handle, "setfast_text")) label->SetText(text);
    return 0;
  });
}

int getfast_text(lua_State* state) {
  const std::string handle = ScriptArgText(state, 1);
  return GuardedScriptWork("getfast_text fault", [&] {
    TLabelNode* label = labelFromHandleText(handle, "getfast_text");
    return label ? ScriptPushText(state, label->GetText()) : 0;
  });
}

// "0" switches the scene off: the frame then draws the interface only.
int engine_EnableRender(lua_State* state) {
  const std::string text = ScriptArgText(state, 1);
  return GuardedScriptWork("engine_EnableRender fault", [&] {
    // Everything except exactly "0" switches the scene on, the empty text and "00" included.
    if (gDeskTop) gDeskTop->renderScene = text != "0";
    return 0;
  });
}

// Draws the interface once, in a scene of its own while the start-up runs.
int FirstTimeInit(lua_State*) {
  return GuardedScriptWork("FirstTimeInit fault", [] {
    if (gDeskTop) gDeskTop->Draw();
    return 0;
  });
}

}  // namespace

TSensNode* NodeFromHandleText(const std::string& text, const std::string& context) {
  int32_t handle = 0;
  // The handle is looked up only after the text has parsed, so malformed text never reaches a node
  // through the initial 0.
  TSensNode* node = TryTextToInt(text, handle) ? HandleTo<TSensNode>(static_cast<uint32_t>(handle)) : nullptr;
  if (!node) ReportError("Exception zks2i: _str=" + text + ": " + context, "mhl");
  return node;
}

// The reference follows the global: a caller that needs the text beyond the next engine_Desktop
// call must copy it.
const std::string& LastDesktopScript() {
  return gLastDesktopScript;
}

void IE_RegisterScriptFunctions() {
  // The strings are the names scripts call, so changing one breaks its callers, while the C++
  // function behind it can be renamed freely.
  RegisterScriptFunction<engine_Desktop>("engine_Desktop");
  RegisterScriptFunction<get_hex>("get_hex");
  RegisterScriptFunction<get_visible>("get_visible");
  RegisterScriptFunction<getfast_visible>("getfast_visible");
  RegisterScriptFunction<setfast_visible>("setfast_visible");
  RegisterScriptFunction<setfast_text>("setfast_text");
  RegisterScriptFunction<getfast_text>("getfast_text");
  RegisterScriptFunction<engine_EnableRender>("engine_EnableRender");
  RegisterScriptFunction<FirstTimeInit>("FirstTimeInit");
  IE_RegisterEngineServ();
  IE_RegisterViewportScriptFunctions();
  IE_RegisterToolsScriptFunctions();
}
