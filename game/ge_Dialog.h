// The dialog engine: dialog files under the data folder's "Dialogs/" are
// read into a tree of levels and cues with Lua scripts attached, then walked
// cue by cue while the player picks answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

struct lua_State;
class TGameDialog;

class TDialogScript {
 public:
  TGameDialog* owner = nullptr;
  std::string body;
  std::string type;   // "CONDITION" or an action
  std::string src;    // a library LABEL or a file in the dialog folder
  std::string label;  // library scripts are found by it
};

class TDialogElement {
 public:
  enum Kind : uint8_t { kCue = 0, kLevel = 1 };

  Kind kind = kCue;
  std::vector<std::unique_ptr<TDialogScript>> scripts;
  std::vector<std::unique_ptr<TDialogElement>> children;  // a level's cues, a cue's nested levels
  TDialogElement* parent = nullptr;
  std::string text;
  std::string label;
  std::string at;
  std::string defaultFile;
  std::string jump;
  std::string type;
  std::string auth;  // levels only, lower case: the speaking character's key
};

struct TNPCData {
  std::string key;
  std::string valueA;
  std::string valueB;
  std::string NPCName;
  std::string NPCDuty;
  std::string NPCHead;
};

constexpr int kDialogMaxNPC = 21;
constexpr int kDialogMaxAnswers = 21;
constexpr int kDialogMaxAttributes = 8;
constexpr int kDialogMaxRandomLines = 100;
constexpr int kDialogMaxSubstitutions = 100;  // bracketed names resolved in one cue text
constexpr int kDialogMaxChainedLoads = 100;   // dialogs started by each other's scripts in a row

struct TDialogData {
  TNPCData npc;
  std::string NPCCue;
  int32_t answerCount = 0;
  std::string answers[kDialogMaxAnswers];
  TDialogElement* answerElements[kDialogMaxAnswers] = {};  // not owned
  std::string answerTypes[kDialogMaxAnswers];
};

class TGameDialog {
 public:
  enum LoadCode : int32_t { kLoaded = 0, kNoFile = 255, kNoHead = 254, kNoDialog = 253 };

  TGameDialog();
  ~TGameDialog();
  TGameDialog(const TGameDialog&) = delete;
  TGameDialog& operator=(const TGameDialog&) = delete;

  void SetDialogDir(const std::string& folder) { dialogDir_ = folder; }
  const std::string& DialogDir() const { return dialogDir_; }

  // Asked by a dialog script while the dialog is walked, the load waits
  // until the current step (a load or a chosen answer) has ended: the walk
  // still reads the old tree. A missing file is known at once; any other
  // fault of a waiting load is reported when it runs.
  int32_t LoadDialog(const std::string& fileName, const std::string& valueA, const std::string& valueB);
  // Builds the trees from file text without asking Lua for characters and
  // without starting the dialog (the parser alone, for the fuzz target).
  int32_t ParseOnly(const std::string& text);
  TDialogData GetDialogData() const { return data_; }
  bool SelectAnswer(int32_t index);  // then starts a dialog its scripts asked for

  const std::string& Name() const { return name_; }
  const std::string& Author() const { return author_; }
  const TDialogElement* LevelRoot() const { return levelRoot_.get(); }
  const TDialogElement* AnswerRoot() const { return answerRoot_.get(); }
  size_t LibrarySize() const { return library_.size(); }
  int32_t CharacterCount() const { return lastNPC_ + 1; }

 private:
  struct Attribute {
    std::string name;
    std::string value;
  };

  struct PendingLoad {
    std::string fileName;
    std::string valueA;
    std::string valueB;
  };

  bool dialogFileExists(const std::string& fileName) const;  // logs a missing one
  int32_t loadFile(const std::string& fileName, const std::string& valueA, const std::string& valueB);
  bool selectAnswer(int32_t index);
  void runPendingLoads();
  int32_t load(std::vector<std::string> lines, const std::string& valueA, const std::string& valueB, bool withLua);
  void clear();
  bool readCharacters(const std::string& includes, const std::string& valueA, const std::string& valueB);

  // The tag reader.
  bool readTag();
  bool parseTag(const std::string& tagText);
  std::string attr(const std::string& name) const;
  bool hasAttr(const std::string& name) const;
  std::unique_ptr<TDialogScript> makeScript();
  void readLevel(TDialogElement* parent);
  void readLibrary();

  // The walk.
  bool holds(const TDialogElement* element);
  bool holdsScript(const TDialogScript& script);
  void runActions(const TDialogElement* element);
  std::string scriptCode(const TDialogScript& script) const;
  std::string cueText(const TDialogElement* cue);
  std::string substituteVariables(const std::string& text) const;
  void enterLevel(TDialogElement* element);
  void speakFrom(TDialogElement* cue);
  void say(TDialogElement* cue);
  void listAnswers(TDialogElement* level);
  bool addAnswer(const std::string& text, TDialogElement* element, const std::string& type);
  void singleAnswer(const std::string& text, TDialogElement* cue);
  bool jumpToNextDialog(const std::string& label);
  TDialogElement* findLabel(TDialogElement* from, const std::string& label) const;
  static TDialogElement* levelOf(TDialogElement* element);
  std::vector<std::string> readTextFile(const std::string& name) const;

  std::unique_ptr<TDialogElement> levelRoot_;
  std::unique_ptr<TDialogElement> answerRoot_;
  std::vector<std::unique_ptr<TDialogScript>> library_;
  std::string name_ = "NoName";
  std::string author_ = "Unknow";
  TNPCData npcs_[kDialogMaxNPC];
  int32_t lastNPC_ = -1;
  TDialogElement* current_ = nullptr;
  TDialogData data_;
  std::string jumpType_;

  std::string tagName_;
  std::vector<Attribute> attributes_;
  std::string body_;
  bool tagSyntaxError_ = false;
  std::string lineBuffer_;
  std::vector<std::string> lines_;
  size_t nextLine_ = 0;
  std::string dialogDir_;
  std::mt19937 random_;
  int32_t walkDepth_ = 0;               // loads and answers under way
  std::optional<PendingLoad> pending_;  // the last one asked
};

extern TGameDialog* gGameDialog;

// The script functions.
int engine_LoadDialog(lua_State* state);
int engine_GetDialog(lua_State* state);
void ge_RegisterDialogScriptFunctions();
