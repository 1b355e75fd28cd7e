// The settings table "ini" under "_G": loaded from "new.cfg" after the main
// script, overridden for the run by the command line, saved back at
// shutdown with the overridden values put back first.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/ge_global.h"

class tGameIniTable : public TBaseGameObjectList {
 public:
  static constexpr size_t kMaxOverrides = 4;
  static constexpr const char* kFileName = "new.cfg";

  void Create(const std::string& name, TBaseGameObject* parent) override;
  void CreateCached() override;
  // Reads "new.cfg" as data; a damaged file, or one holding a value of the
  // wrong kind, is reported and set aside, and its settings keep their
  // defaults (a wrong value's alone). A missing file changes nothing.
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
  std::string wrongValues_;  // the keys of the file read whose values are of the wrong kind

  void makeChildren();
  void readPresentKeys(TBaseGameObject* node, const std::string& luaName);
};

class TGameObjectIntParam;

// A setting the frame asks for over and over (per jet, per shot): its node is
// found by name again only after the table's list changed, and its value is
// read from the node on every call, so a changed setting takes effect at once.
class TIniSetting {
 public:
  explicit TIniSetting(std::string name) : name_(std::move(name)) {}
  TBaseGameObject* Node();          // nil: no table, or no such setting
  TGameObjectIntParam* IntParam();  // the node when it is an integer parameter
  int32_t Int(int32_t fallback);    // the setting's text as a number, else fallback
  bool TextIs(int32_t value);       // the setting's text is the number's decimal text

 private:
  std::string name_;
  TKeptChild kept_;
  // The node's cast, made while the kept node stood under castStamp_.
  uint64_t castStamp_ = 0;
  TGameObjectIntParam* integer_ = nullptr;
};

extern tGameIniTable* gGameIniTable;
