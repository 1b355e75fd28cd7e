/*
 * Gives Lua scripts the engine_ functions that create, read, change, move, delete, save and load
 * nodes of the game-object tree, named by path or by handle. Each function runs its body inside
 * GuardedScriptWork and returns the number of Lua results, so a refusal can report and return 0.
 * Parents for new or moved children pass through refusedAsParent first, and a node to be deleted
 * or moved is checked with IsHeld. Scripts can call the functions once
 * RegisterGameTreeScriptFunctions has run.
 */
#include "core/ge_script.h"

#include <stdexcept>

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/DataFile.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "core/ge_global.h"
#include "core/ge_linker.h"
#include "core/ge_objManager.h"
#include "core/ge_root.h"

namespace {

// An empty path stands for the root when a node is added or spawned. engine_SetParent looks its
// parent up directly and does not use this shorthand.
TBaseGameObject* parentOrRoot(const std::string& path) {
  return path.empty() ? gGlobalObjects : GetObjByPath(path);
}

// Neither the engine's per-frame lists nor a deleted node, whose freeing
// leaves what hangs below it, takes a child a script makes or moves.
bool refusedAsParent(TBaseGameObject* parent, const char* function) {
  if (!IsPerFrameList(parent) && !parent->IsDeleted()) return false;
  ReportError(std::string(function) + " error: " + parent->GetDebugPath() + " takes no children from scripts", "mhl");
  return true;
}

// The class a new child gets: the script's, else the parent's child class.
const TClassRef* childClassFor(lua_State* state, TBaseGameObject* parent) {
  // The order of choice is argument 3, the parent's child class, then TBaseGameObject. Under a
  // TSmartList with no third argument, for example, the new child is a TSmartLink. Callers create
  // nothing when the lookup gives null.
  std::string className = ScriptArgCount(state) >= 3 ? ScriptArgText(state, 3) : std::string();
  if (className.empty()) className = parent->ChildClass();
  if (className.empty()) className = "TBaseGameObject";
  return gClassManager->FindClass(className);
}

// Argument 4 is optional and names a node to copy onto the new one. To give a source but keep the
// default class, a script passes an empty argument 3.
void copyFromSource(lua_State* state, TBaseGameObject* node) {
  if (ScriptArgCount(state) >= 4 && !ScriptArgText(state, 4).empty())
    GetObjByPath(ScriptArgText(state, 4))->CopyTo(node);
}

// Throws rather than return null, so engine_GetPath and engine_GetId can use the result at once.
TBaseGameObject* nodeOfHandle(lua_State* state, const std::string& context) {
  TBaseGameObject* node = GameObjectFromHandleText(ScriptArgText(state, 1), context);
  if (!node) throw std::runtime_error(context + " no object");
  return node;
}

}  // namespace

int engine_AddVar(lua_State* state) {
  return GuardedScriptWork("engine_AddVar error: AV", [&] {
    TBaseGameObject* parent = parentOrRoot(ScriptArgText(state, 1));
    // The parent and the class are settled before anything is made, so a refusal leaves the tree
    // as it was.
    if (refusedAsParent(parent, "engine_AddVar")) return 0;
    const TClassRef* ref = childClassFor(state, parent);
    if (!ref) return 0;
    TBaseGameObject* node = CreateGameObject(ref->name, ScriptArgText(state, 2), parent);
    if (node) copyFromSource(state, node);
    return 0;
  });
}

int engine_AddCashedVar(lua_State* state) {
  return GuardedScriptWork("engine_AddCashedVar error: AV", [&] {
    TBaseGameObject* parent = parentOrRoot(ScriptArgText(state, 1));
    if (refusedAsParent(parent, "engine_AddCashedVar")) return 0;
    const TClassRef* ref = childClassFor(state, parent);
    if (!ref) return 0;
    TBaseGameObject* node = goman->GetObject(ref->name);
    // The object manager hands out a node without a place in the tree, so InitCached gives it its
    // name and parent before the source is copied in.
    node->InitCached(ScriptArgText(state, 2), parent);
    copyFromSource(state, node);
    return 0;
  });
}

int engine_DelVar(lua_State* state) {
  return GuardedScriptWork("engine_DelVar error: AV", [&] {
    TBaseGameObject* node = GetObjByPath(ScriptArgText(state, 1));
    if (node->IsHeld()) {
      ReportError("engine_DelVar error: " + node->GetDebugPath() + " is held by the engine and cannot be deleted",
                  "mhl");
      return 0;
    }
    node->Delete();
    return 0;
  });
}

int engine_IsVar(lua_State* state) {
  return GuardedScriptWork("engine_IsVar error: AV", [&] {
    TBaseGameObject* node = FindObjByPath(ScriptArgText(state, 1));
    // A node can be found and yet be deleted; it then counts as absent, like a path that names
    // nothing.
    return ScriptPushNumber(state, node && !node->IsDeleted() ? 1 : 0);
  });
}

int engine_SetVar(lua_State* state) {
  return GuardedScriptWork("engine_SetVar error: AV", [&] {
    if (ScriptArgCount(state) != 2) {
      ReportError("engine_SetVar error: lua_gettop(L)<>2", "mhl");
      return 0;
    }
    // What the text means is up to the node's class: an integer parameter takes "$1F" as 31, and a
    // statistic hands the text to its "cur".
    GetObjByPath(ScriptArgText(state, 1))->stringUpdate(ScriptArgText(state, 2));
    return 0;
  });
}

int engine_GetVar(lua_State* state) {
  return GuardedScriptWork("engine_GetVar error: AV", [&] {
    std::string path = ScriptArgText(state, 1);
    TBaseGameObject* node = FindObjByPath(path);
    if (!node) {
      ReportError("engine_GetVar error: элемента " + path + " не существует", "mhl");
      // No result is pushed, so the script sees nil, which differs from the empty text an existing
      // node may give.
      return 0;
    }
    return ScriptPushText(state, node->stringValue());
  });
}

int engine_GetHex(lua_State* state) {
  return GuardedScriptWork("engine_GetHex error: AV", [&] {
    return ScriptPushNumber(state, static_cast<int32_t>(GetObjByPath(ScriptArgText(state, 1))->Handle()));
  });
}

int engine_GetPath(lua_State* state) {
  return GuardedScriptWork("engine_GetPath error: AV", [&] {
    return ScriptPushText(state, nodeOfHandle(state, "engine_GetPath error:")->GetPath());
  });
}

int engine_GetId(lua_State* state) {
  return GuardedScriptWork("engine_GetId error: AV",
                           [&] { return ScriptPushText(state, nodeOfHandle(state, "engine_GetId error:")->Name()); });
}

int engine_Execute(lua_State* state) {
  return GuardedScriptWork("engine_Execute error: AV", [&] {
    std::string path = ScriptArgText(state, 1);
    TBaseGameObject* node = FindObjByPath(path);
    if (!node) {
      ReportError("engine_Execute error: элемента " + path + " не существует", "mhl");
      return 0;
    }
    // The node gets the Lua stack as it is, with its own path still as argument 1, and its return
    // value becomes the number of results.
    return node->Execute(state);
  });
}

int engine_SetParent(lua_State* state) {
  return GuardedScriptWork("engine_SetParent error: AV", [&] {
    TBaseGameObject* node = GetObjByPath(ScriptArgText(state, 1));
    if (node->IsHeld()) {
      ReportError("engine_SetParent error: " + node->GetDebugPath() + " is held by the engine and cannot be moved",
                  "mhl");
      return 0;
    }
    TBaseGameObject* parent = GetObjByPath(ScriptArgText(state, 2));
    if (refusedAsParent(parent, "engine_SetParent")) return 0;
    // A move can have effects: a float value that leaves its statistic ends the copy kept there,
    // and the statistic reads the node again.
    node->SetParent(parent);
    return 0;
  });
}

int engine_GetTable(lua_State* state) {
  return GuardedScriptWork("engine_GetTable error: AV", [&] {
    TBaseGameObject* node = GetObjByPath(ScriptArgText(state, 1));
    // Builds the source text of a Lua table, not a table, so the script has to evaluate it. Two
    // children give "{", a literal and a comma for each name, then "}"; Lua allows the last comma,
    // and a node without children gives "{}".
    std::string table = "{";
    int32_t cursor = 0;
    TBaseGameObject* child = nullptr;
    node->IterStart(cursor);
    while (node->IterNext(cursor, child)) table += LuaLongString(child->Name()) + ",";
    return ScriptPushText(state, table + "}");
  });
}

int engine_SpawnVar(lua_State* state) {
  return GuardedScriptWork("engine_SpawnVar error: AV", [&] {
    TBaseGameObject* patternNode = GetObjByPath(ScriptArgText(state, 1));
    auto* pattern = dynamic_cast<IGameObjectPattern*>(patternNode);
    // Patterns are known by a second interface beside the node class, so any other node ends here,
    // before the parent is looked up.
    if (!pattern) throw std::runtime_error("engine_SpawnVar: the node is no pattern");
    TBaseGameObject* parent = parentOrRoot(ScriptArgText(state, 2));
    if (refusedAsParent(parent, "engine_SpawnVar")) return 0;
    pattern->spawn(ScriptArgText(state, 3), parent);
    return 0;
  });
}

int engine_SaveToFile(lua_State* state) {
  return GuardedScriptWork("engine_SaveToFile error: AV", [&] {
    GetObjByPath(ScriptArgText(state, 1))->SaveToFile(ScriptArgText(state, 2));
    return 0;
  });
}

int engine_LoadFromFile(lua_State* state) {
  return GuardedScriptWork("engine_LoadFromFile error: AV", [&] {
    GetObjByPath(ScriptArgText(state, 1))->LoadFromFile(ScriptArgText(state, 2));
    return 0;
  });
}

int engine_UpdateToScript(lua_State* state) {
  return GuardedScriptWork("engine_UpdateToScript error: AV", [&] {
    // Argument 2 is the Lua name to write to: an integer parameter holding 3 with the name n
    // yields n="3". Classes that are not saved, such as free links, write nothing.
    GetObjByPath(ScriptArgText(state, 1))->UpdateToScript(ScriptArgText(state, 2));
    return 0;
  });
}

int engine_UpdateToEngine(lua_State* state) {
  return GuardedScriptWork("engine_UpdateToEngine error: AV", [&] {
    // The opposite way: a parameter evaluates argument 2 in Lua and takes its value from the text.
    // A nil gives empty text, which is fatal for a float parameter.
    GetObjByPath(ScriptArgText(state, 1))->UpdateToEngine(ScriptArgText(state, 2));
    return 0;
  });
}

// The quoted names are what scripts call, so they must stay as spelled, "engine_AddCashedVar"
// included, even if a C++ function is renamed.
void RegisterGameTreeScriptFunctions() {
  RegisterScriptFunction<engine_SetVar>("engine_SetVar");
  RegisterScriptFunction<engine_GetVar>("engine_GetVar");
  RegisterScriptFunction<engine_AddVar>("engine_AddVar");
  RegisterScriptFunction<engine_AddCashedVar>("engine_AddCashedVar");
  RegisterScriptFunction<engine_SpawnVar>("engine_SpawnVar");
  RegisterScriptFunction<engine_UpdateToScript>("engine_UpdateToScript");
  RegisterScriptFunction<engine_UpdateToEngine>("engine_UpdateToEngine");
  RegisterScriptFunction<engine_SaveToFile>("engine_SaveToFile");
  RegisterScriptFunction<engine_LoadFromFile>("engine_LoadFromFile");
  RegisterScriptFunction<engine_ReadDataFile>("engine_ReadDataFile");
  RegisterScriptFunction<engine_DelVar>("engine_DelVar");
  RegisterScriptFunction<engine_IsVar>("engine_IsVar");
  RegisterScriptFunction<engine_Execute>("engine_Execute");
  RegisterScriptFunction<engine_SetParent>("engine_SetParent");
  RegisterScriptFunction<engine_GetHex>("engine_GetHex");
  RegisterScriptFunction<engine_GetPath>("engine_GetPath");
  RegisterScriptFunction<engine_GetId>("engine_GetId");
  RegisterScriptFunction<engine_GetTable>("engine_GetTable");
}
