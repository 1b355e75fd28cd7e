// The settings table "ini" under "_G": loaded from "new.cfg" after the main
// script, overridden for the run by the command line, saved back at
// shutdown with the overridden values put back first.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/ge_global.h"

class tGameIniTable : public TBaseGameObjectList {
 public:
  static constexpr size_t kMaxOverrides = 4;
  static constexpr const char* kFileName = "new.cfg";

  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  // The scripts' loader reads "new.cfg" whatever it holds; it decides what a
  // missing or broken file means.
  void Load();
  // Settings missing from the file (an older or hand-edited one) keep
  // their values; the others are read as any node's.
  void UpdateToEngine(const std::string& luaName) override;
  // Pairs (name, value) from the arguments after the program name; a
  // trailing name without a value is ignored. A fifth pair is refused with
  // a log line: only four values can be put back.
  void ApplyCommandLine(const std::vector<std::string>& arguments);
  void Save();                                // only when the "ini" variable autoSaveIni is 1
  std::string Text(const std::string& name);  // a parameter's text form

 private:
  struct Override {
    std::string name;
    std::string savedText;
  };
  std::vector<Override> overrides_;

  void makeChildren();
  void readPresentKeys(TBaseGameObject* node, const std::string& luaName);
};

extern tGameIniTable* gGameIniTable;
