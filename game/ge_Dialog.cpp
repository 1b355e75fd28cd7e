/*
 * Runs branching conversations written as tagged text files. A load reads the tags into trees in
 * which levels hold cues and cues hold nested levels, plus a list of library scripts, then enters
 * the first level whose condition holds. A level with an auth is spoken by a character, one
 * without it lists answers for the player; both fill data_, which engine_GetDialog hands to Lua as
 * one string. Picking an answer runs its scripts and moves on by type, jump or nested level.
 * Scripts can ask for another dialog meanwhile, so walkDepth_ delays that load until the trees are
 * no longer being walked.
 */
#include "game/ge_Dialog.h"

#include <fstream>
#include <sstream>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "core/ScriptFunctions.h"
#include "platform/PL_Files.h"

// While this is null, both script functions return no value to Lua.
TGameDialog* gGameDialog = nullptr;

namespace {

// Tag and attribute names are ASCII; everything else in a file is UTF-8 and
// must pass through untouched.
std::string AsciiUpper(std::string text) {
  // Bytes are replaced one for one, so the length stays the same and an offset found in the result
  // also fits the original text. readTag relies on this to find the end of a script.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Text of nothing but blanks has to return early, because substr would throw on the npos start.
std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) {
    // getline cuts at the line feed only, so files with Windows line ends would keep a carriage
    // return at the end of each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  return lines;
}

// say offers these as the only answer when the player has nothing to choose: kNext when a
// character goes on speaking, kEnd when the cue leads nowhere.
const char* const kNext = "Далее...";
const char* const kEnd = "Конец диалога.";

void ReportLoadCode(int32_t code) {
  if (code != TGameDialog::kLoaded) ReportError("engine_LoadDialog fault - error code: " + std::to_string(code), "m");
}

// Counts a load or an answer under way, also when a report ends it early.
class WalkStep {
 public:
  explicit WalkStep(int32_t& depth) : depth_(depth) { ++depth_; }
  ~WalkStep() { --depth_; }
  // A copied step would lower the counter twice, and a load could then replace the trees while
  // they are still being walked.
  WalkStep(const WalkStep&) = delete;
  WalkStep& operator=(const WalkStep&) = delete;

 private:
  int32_t& depth_;
};

}  // namespace

TGameDialog::TGameDialog() : random_(std::random_device{}()) {
  clear();
}

TGameDialog::~TGameDialog() = default;

void TGameDialog::clear() {
  // Both roots exist from construction on, so the reading and searching methods use them without a
  // null check. The roots are bare containers: the levels of the file are their children.
  levelRoot_ = std::make_unique<TDialogElement>();
  levelRoot_->kind = TDialogElement::kLevel;
  answerRoot_ = std::make_unique<TDialogElement>();
  answerRoot_->kind = TDialogElement::kLevel;
  library_.clear();
  current_ = nullptr;
  // The answers point into the discarded trees.
  data_ = TDialogData();
  jumpType_.clear();
  name_ = "NoName";
  author_ = "Unknow";
}

// A file that cannot be opened gives the same empty list as an empty file. Callers that look for a
// header line therefore fall back to the cue's own text.
std::vector<std::string> TGameDialog::readTextFile(const std::string& name) const {
  std::ifstream file(platform::ResolvePath(dialogDir_ + name), std::ios::binary);
  if (!file) return {};
  std::stringstream text;
  text << file.rdbuf();
  return SplitLines(text.str());
}

int32_t TGameDialog::LoadDialog(const std::string& fileName, const std::string& valueA, const std::string& valueB) {
  if (walkDepth_ == 0) {
    int32_t code = loadFile(fileName, valueA, valueB);
    runPendingLoads();
    return code;
  }
  // A script of the running dialog asked for this load, and replacing the trees now would free the
  // elements its callers still hold. The missing file is reported at once, while kLoaded here
  // means just that the load is queued. There is one slot, so a later request replaces an earlier
  // one.
  if (!dialogFileExists(fileName)) return kNoFile;
  pending_ = PendingLoad{fileName, valueA, valueB};
  return kLoaded;
}

bool TGameDialog::dialogFileExists(const std::string& fileName) const {
  if (!fileName.empty() && platform::FileExists(dialogDir_ + fileName)) return true;
  WriteLog("Ошибка загрузки файла диалога. Файл не найден");
  return false;
}

int32_t TGameDialog::loadFile(const std::string& fileName, const std::string& valueA, const std::string& valueB) {
  // Counted from here on, because the character lookup, conditions and actions of a load already
  // run Lua, which can ask for the next dialog.
  WalkStep step(walkDepth_);
  lastNPC_ = -1;
  if (!dialogFileExists(fileName)) return kNoFile;
  return load(readTextFile(fileName), valueA, valueB, true);
}

void TGameDialog::runPendingLoads() {
  for (int32_t chained = 0; walkDepth_ == 0 && pending_; ++chained) {
    PendingLoad next = std::move(*pending_);
    // The slot is emptied before the load, since the scripts of that load may fill it again, which
    // is what keeps the loop going. After kDialogMaxChainedLoads loads in a row the next request
    // is taken out and dropped, so dialogs that start each other cannot loop forever.
    pending_.reset();
    if (chained == kDialogMaxChainedLoads) {
      WriteLog("TGameDialog.LoadDialog: " + std::to_string(kDialogMaxChainedLoads) +
               " dialogs started each other in a row, " + next.fileName + " is not started");
      return;
    }
    // The script that queued this load was already told kLoaded, so a failure now has to be
    // reported here.
    ReportLoadCode(loadFile(next.fileName, next.valueA, next.valueB));
  }
}

// Builds the trees from text without running Lua: no characters are looked up, no level is
// entered, and current_ stays null.
int32_t TGameDialog::ParseOnly(const std::string& text) {
  lastNPC_ = -1;
  return load(SplitLines(text), "", "", false);
}

int32_t TGameDialog::load(std::vector<std::string> lines, const std::string& valueA, const std::string& valueB,
                          bool withLua) {
  clear();
  lines_ = std::move(lines);
  nextLine_ = 0;
  lineBuffer_.clear();

  // HEAD and DIALOG must be the first two tags, in this order and without a syntax error. In later
  // tags a syntax error is logged but the tag is still used with the attributes read before it.
  if (!readTag() || tagName_ != "HEAD" || tagSyntaxError_) {
    WriteLog("Ошибка загрузки файла диалога. Файл не содержит тег <HEAD>");
    return kNoHead;
  }
  name_ = attr("NAME");
  author_ = AsciiLower(attr("AUTH"));
  if (!readTag() || tagName_ != "DIALOG" || tagSyntaxError_) {
    WriteLog("Ошибка загрузки файла диалога. Файл не содержит тег <DIALOG>");
    return kNoDialog;
  }
  // INCLUDES counts only as the first attribute of the tag. Its raw value is passed on, because
  // attr would turn it to upper case and change the values given to getPersFace.
  if (!attributes_.empty() && attributes_[0].name == "INCLUDES" && withLua)
    readCharacters(attributes_[0].value, valueA, valueB);

  while (readTag()) {
    if (tagName_ == "LEVEL")
      readLevel(levelRoot_.get());
    else if (tagName_ == "ANSWERS")
      readLevel(answerRoot_.get());
    else if (tagName_ == "LIBRARY")
      readLibrary();
  }
  lines_.clear();

  if (withLua) {
    current_ = levelRoot_.get();
    enterLevel(levelRoot_.get());
  }
  return kLoaded;
}

// Each entry is either a bare key, which takes the two values given to the load, or
// key=valueA.valueB. For example "guard,boss=12.3" gives guard with the caller's values and boss
// with "12" and "3". The caller goes on whatever is returned, so after a bad entry the dialog runs
// with the characters stored before it.
bool TGameDialog::readCharacters(const std::string& includes, const std::string& valueA, const std::string& valueB) {
  std::vector<std::string> entries;
  std::string rest = includes;
  for (;;) {
    size_t comma = rest.find(',');
    entries.push_back(rest.substr(0, comma));
    if (comma == std::string::npos) break;
    rest.erase(0, comma + 1);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    // lastNPC_ is the index of the last stored character, -1 when there is none, so the next one
    // goes to lastNPC_ + 1, which must stay below kDialogMaxNPC.
    if (lastNPC_ + 1 >= kDialogMaxNPC) {
      WriteLog("TGameDialog.LoadDialog: more than 21 characters in " + name_ + ", dropped: " + entry);
      break;
    }
    TNPCData npc;
    size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      npc.key = Trim(entry);
      npc.valueA = valueA;
      npc.valueB = valueB;
    } else {
      size_t dot = entry.find('.', equals + 1);
      if (dot == std::string::npos) {
        ReportError("function TGameDialog.LoadDialog fault - wrong NPC data in script " + name_ +
                        ". Check tag \"<dialog includes=...\"",
                    "mhl");
        return false;
      }
      npc.key = Trim(entry.substr(0, equals));
      npc.valueA = entry.substr(equals + 1, dot - equals - 1);
      npc.valueB = entry.substr(dot + 1);
    }
    // Keys are compared with the auth of levels, which is lowered in the same way when a level is
    // read.
    npc.key = AsciiLower(npc.key);
    std::vector<std::string> face =
        script_GetStringList("getPersFace(" + LuaQuote(npc.valueA) + "," + LuaQuote(npc.valueB) + ")");
    // The Lua function must return exactly three strings, in the order name, head, duty.
    if (face.size() != 3) {
      if (i + 1 < entries.size()) {
        std::string remaining;
        for (size_t j = i; j < entries.size(); ++j) remaining += (j > i ? "," : "") + entries[j];
        ReportError("function TGameDialog.LoadDialog fault: invalid NPC data or \"getPersFace\" fault - " + remaining,
                    "mhl");
      } else {
        ReportError("function TGameDialog.LoadDialog fault: invalid NPC data -" + entry, "mhl");
      }
      return false;
    }
    npc.NPCName = face[0];
    npc.NPCHead = face[1];
    npc.NPCDuty = face[2];
    npcs_[++lastNPC_] = npc;
  }
  return true;
}

// Reads the next tag, taking new lines as needed; false at the end of the
// file.
bool TGameDialog::readTag() {
  for (;;) {
    size_t open = lineBuffer_.find('<');
    size_t close = lineBuffer_.find('>');
    // A tag must open and close on one line. When the buffer holds no complete tag, its rest is
    // thrown away and the next line takes its place, so cue text continued on a second line is not
    // kept.
    if (open != std::string::npos && close != std::string::npos && open < close) {
      std::string tagText = lineBuffer_.substr(open + 1, close - open - 1);
      std::string after = lineBuffer_.substr(close + 1);
      parseTag(tagText);
      if (tagName_ == "SCRIPT") {
        // A script's code may itself contain a less-than sign, so its body runs to the closing
        // script tag, or to the end of the line without one. Whatever follows on that line is
        // dropped.
        size_t end = AsciiUpper(after).find("</SCRIPT>");
        body_ = after.substr(0, end);
        lineBuffer_.clear();
      } else {
        size_t next = after.find('<');
        body_ = after.substr(0, next);
        lineBuffer_ = next == std::string::npos ? std::string() : after.substr(next);
      }
      return true;
    }
    if (nextLine_ >= lines_.size()) {
      lineBuffer_.clear();
      return false;
    }
    lineBuffer_ = lines_[nextLine_++];
    // Everything after a double slash is cut before tags are looked for, also within cue text,
    // attribute values and script code.
    size_t comment = lineBuffer_.find("//");
    if (comment != std::string::npos) lineBuffer_.erase(comment);
  }
}

bool TGameDialog::parseTag(const std::string& tagText) {
  attributes_.clear();
  tagSyntaxError_ = false;
  // The name ends at the first space; a closing tag keeps its slash, as in "/LEVEL". Attributes
  // are read as name="value", with the quote directly after the equals sign. A rest without an
  // equals sign is ignored and is no error.
  size_t blank = tagText.find(' ');
  tagName_ = AsciiUpper(tagText.substr(0, blank));
  if (blank == std::string::npos) return true;
  size_t pos = blank + 1;
  for (;;) {
    pos = tagText.find_first_not_of(" \t", pos);
    if (pos == std::string::npos) return true;
    size_t equals = tagText.find('=', pos);
    if (equals == std::string::npos) return true;
    if (equals + 1 >= tagText.size() || tagText[equals + 1] != '"') break;
    size_t quote = tagText.find('"', equals + 2);
    if (quote == std::string::npos) break;
    if (attributes_.size() < kDialogMaxAttributes) {
      attributes_.push_back(
          {AsciiUpper(Trim(tagText.substr(pos, equals - pos))), tagText.substr(equals + 2, quote - equals - 2)});
    } else {
      WriteLog("Dialog " + name_ + ": more than 8 attributes in tag <" + tagName_ + ">, dropped");
    }
    pos = quote + 1;
  }
  tagSyntaxError_ = true;
  WriteLog("Ошибка синтаксиса диалога " + name_ + ". Ошибка в описании параметра тега");
  return false;
}

// Searches from the back, so the last of several equal attributes wins. Values come back in upper
// case, which makes labels, jumps and types match whatever their case in the file; a missing
// attribute gives an empty string.
std::string TGameDialog::attr(const std::string& name) const {
  for (auto it = attributes_.rbegin(); it != attributes_.rend(); ++it)
    if (it->name == name) return AsciiUpper(it->value);
  return std::string();
}

bool TGameDialog::hasAttr(const std::string& name) const {
  for (const Attribute& attribute : attributes_)
    if (attribute.name == name) return true;
  return false;
}

// Takes body_ and the attributes of the tag read last, so it must be called before the next
// readTag overwrites them.
std::unique_ptr<TDialogScript> TGameDialog::makeScript() {
  auto script = std::make_unique<TDialogScript>();
  script->owner = this;
  script->body = body_;
  script->type = attr("TYPE");
  script->src = attr("SRC");
  script->label = attr("LABEL");
  return script;
}

// Reads one level up to its closing tag (or the end of the file). Scripts
// before the level's first cue belong to the level; a nested level before
// any cue has no cue to belong to and is read and dropped.
void TGameDialog::readLevel(TDialogElement* parent) {
  auto level = std::make_unique<TDialogElement>();
  level->kind = TDialogElement::kLevel;
  level->parent = parent;
  level->label = attr("LABEL");
  level->auth = AsciiLower(attr("AUTH"));
  // The raw pointer stays valid after the move, because only the ownership passes to the parent,
  // not the element's place in memory.
  TDialogElement* self = level.get();
  parent->children.push_back(std::move(level));

  TDialogElement* lastCue = nullptr;
  while (readTag()) {
    // A stray closing tag of another kind (a script body written over two
    // lines) must not end the level early.
    if (tagName_ == "/LEVEL" || tagName_ == "/ANSWERS") return;
    if (tagName_ == "CUE") {
      auto cue = std::make_unique<TDialogElement>();
      cue->kind = TDialogElement::kCue;
      cue->parent = self;
      cue->text = body_;
      cue->label = attr("LABEL");
      cue->at = attr("AT");
      cue->defaultFile = attr("DEFAULT");
      cue->jump = attr("JUMP");
      cue->type = attr("TYPE");
      lastCue = cue.get();
      self->children.push_back(std::move(cue));
    } else if (tagName_ == "SCRIPT") {
      (lastCue ? lastCue : self)->scripts.push_back(makeScript());
    } else if (tagName_ == "LEVEL") {
      // A nested level belongs to the cue read just before it. Closing cue tags are passed over,
      // so a cue keeps collecting scripts and levels until the next cue begins.
      if (lastCue) {
        readLevel(lastCue);
      } else {
        WriteLog("Dialog " + name_ + ": a level before the first cue of its level is dropped");
        // The dropped level is still read in full; otherwise its closing tag would end the level
        // around it.
        TDialogElement scratch;
        readLevel(&scratch);
      }
    }
  }
}

// Reads to the end of the file without looking for a closing tag, so the library has to be the
// last section: levels after it are not loaded.
void TGameDialog::readLibrary() {
  while (readTag())
    if (tagName_ == "SCRIPT") library_.push_back(makeScript());
}

std::string TGameDialog::scriptCode(const TDialogScript& script) const {
  std::string code;
  if (!script.src.empty()) {
    const TDialogScript* found = nullptr;
    for (const auto& candidate : library_)
      if (candidate->label == script.src) {
        found = candidate.get();
        break;
      }
    if (found) {
      // The carriage return counts as a line break in Lua and keeps the script's own body from
      // running into the last line of the included code. A library label is tried first, and a
      // file of that name is read only when no label matches.
      code = found->body + "\r";
    } else {
      for (const std::string& line : readTextFile(script.src)) code += line + "\r";
    }
  }
  return code + script.body;
}

bool TGameDialog::holdsScript(const TDialogScript& script) {
  std::string body = Trim(script.body);
  // These two words are answered without Lua. They must be in upper case and be the whole body;
  // the script's src is then not looked at.
  if (body == "TRUE") return true;
  if (body == "FALSE") return false;
  return script_GetBool(scriptCode(script));
}

// The first CONDITION script decides alone, and an element without one always holds.
bool TGameDialog::holds(const TDialogElement* element) {
  for (const auto& script : element->scripts)
    if (script->type == "CONDITION") return holdsScript(*script);
  return true;
}

void TGameDialog::runActions(const TDialogElement* element) {
  for (const auto& script : element->scripts)
    if (script->type != "CONDITION" && gLuaMachine) gLuaMachine->RunCommand(scriptCode(*script));
}

// "[name]" becomes DialogVar("name"), searching again from the start, so a
// value holding a bracketed name is resolved too; a value that always brings
// one back is cut after a bounded number of substitutions.
std::string TGameDialog::substituteVariables(const std::string& text) const {
  std::string result = text;
  for (int substitutions = 0;; ++substitutions) {
    size_t open = result.find('[');
    if (open == std::string::npos) break;
    size_t close = result.find(']', open + 1);
    if (close == std::string::npos) break;
    if (substitutions == kDialogMaxSubstitutions) {
      WriteLog("Dialog " + name_ + ": a cue text still names variables after " +
               std::to_string(kDialogMaxSubstitutions) + " substitutions and is shown as it is: " + result);
      break;
    }
    std::string name = result.substr(open + 1, close - open - 1);
    // For "Hi [a]" the brackets are at 3 and 5, so three characters are replaced by the variable's
    // value.
    result.replace(open, close - open + 1, script_GetString("DialogVar(" + LuaQuote(name) + ")"));
  }
  return result;
}

std::string TGameDialog::cueText(const TDialogElement* cue) {
  std::string text = cue->text;
  if (!cue->defaultFile.empty()) {
    std::vector<std::string> lines = readTextFile(cue->defaultFile);
    if (lines.size() > 1 && AsciiUpper(lines[0]).find("RANDOM") != std::string::npos) {
      size_t count = lines.size() - 1;
      if (count > kDialogMaxRandomLines) {
        WriteLog("Dialog " + name_ + ": more than 100 lines in " + cue->defaultFile + ", the rest is dropped");
        count = kDialogMaxRandomLines;
      }
      text = lines[1 + std::uniform_int_distribution<size_t>(0, count - 1)(random_)];
    }
  }
  return substituteVariables(text);
}

TDialogElement* TGameDialog::levelOf(TDialogElement* element) {
  while (element && element->kind != TDialogElement::kLevel) element = element->parent;
  return element;
}

TDialogElement* TGameDialog::findLabel(TDialogElement* from, const std::string& label) const {
  // Elements without a label hold an empty string, so an empty search would otherwise match the
  // first of them.
  if (label.empty()) return nullptr;
  if (from->label == label) return from;
  for (const auto& child : from->children)
    if (TDialogElement* found = findLabel(child.get(), label)) return found;
  return nullptr;
}

// Enters the first child level whose condition holds and ignores the rest. When none holds, data_
// stays as it was.
void TGameDialog::enterLevel(TDialogElement* element) {
  for (const auto& child : element->children) {
    if (!holds(child.get())) continue;
    runActions(child.get());
    if (!child->auth.empty()) {
      if (!child->children.empty()) speakFrom(child->children.front().get());
    } else {
      listAnswers(child.get());
    }
    return;
  }
}

// Says the first cue from the given one onwards whose condition holds. If none does, the last cue
// of the level is said regardless of its condition, so the character always has a line.
void TGameDialog::speakFrom(TDialogElement* cue) {
  TDialogElement* level = cue->parent;
  auto& cues = level->children;
  size_t start = 0;
  while (start < cues.size() && cues[start].get() != cue) ++start;
  for (size_t i = start; i < cues.size(); ++i)
    if (holds(cues[i].get())) return say(cues[i].get());
  say(cues.back().get());
}

bool TGameDialog::addAnswer(const std::string& text, TDialogElement* element, const std::string& type) {
  if (data_.answerCount >= kDialogMaxAnswers) {
    WriteLog("Dialog " + name_ + ": more than 21 answers, dropped: " + text);
    return false;
  }
  // The three arrays run in parallel: one index gives the text shown, the element behind it and
  // the type that selectAnswer follows.
  data_.answers[data_.answerCount] = text;
  data_.answerElements[data_.answerCount] = element;
  data_.answerTypes[data_.answerCount] = type;
  ++data_.answerCount;
  return true;
}

void TGameDialog::singleAnswer(const std::string& text, TDialogElement* cue) {
  data_.answerCount = 0;
  addAnswer(text, cue, cue->type);
}

void TGameDialog::say(TDialogElement* cue) {
  // The actions run before the text is built, so variables they set already show in it.
  runActions(cue);
  TDialogElement* level = cue->parent;
  // If no character has the level's auth as its key, the one who spoke before stays in data_.
  for (int32_t i = 0; i <= lastNPC_; ++i)
    if (npcs_[i].key == level->auth) data_.npc = npcs_[i];
  data_.NPCCue = cueText(cue);

  // A jump takes precedence over nested levels. When the target is spoken, the cue is offered with
  // kNext and the jump is made once the player picks it; a list of answers is shown right away
  // under the current line.
  if (!cue->jump.empty()) {
    TDialogElement* target = levelOf(findLabel(levelRoot_.get(), cue->jump));
    if (target && !target->auth.empty())
      singleAnswer(kNext, cue);
    else if (target)
      listAnswers(target);
    return;
  }
  if (!cue->children.empty()) {
    for (const auto& nested : cue->children) {
      if (!holds(nested.get())) continue;
      if (!nested->auth.empty())
        singleAnswer(kNext, cue);
      else
        listAnswers(nested.get());
      return;
    }
    return;
  }
  singleAnswer(kEnd, cue);
}

void TGameDialog::listAnswers(TDialogElement* level) {
  data_.answerCount = 0;
  for (const auto& child : level->children) {
    TDialogElement* cue = child.get();
    if (!holds(cue)) continue;
    std::vector<std::string> lines;
    if (!cue->defaultFile.empty()) lines = readTextFile(cue->defaultFile);
    // A default file whose first line contains NORMAL replaces this cue with one answer per
    // further line.
    if (lines.size() > 1 && AsciiUpper(lines[0]).find("NORMAL") != std::string::npos) {
      // Each line: a CUE tag (answer text and type) and its condition.
      std::vector<std::string> savedLines = std::move(lines_);
      size_t savedNext = nextLine_;
      std::string savedBuffer = lineBuffer_;
      for (size_t i = 1; i < lines.size(); ++i) {
        lines_ = {lines[i]};
        nextLine_ = 0;
        lineBuffer_.clear();
        if (!readTag() || tagName_ != "CUE") continue;
        std::string text = body_;
        std::string type = attr("TYPE");
        bool available = true;
        // Only the tag directly after the cue tag is checked for a condition; if it is not a
        // script, the answer is listed.
        if (readTag() && tagName_ == "SCRIPT") available = holdsScript(*makeScript());
        // These answers have no element in the tree, so their type is the only thing that can lead
        // on from them.
        if (available) addAnswer(text, nullptr, type);
      }
      lines_ = std::move(savedLines);
      nextLine_ = savedNext;
      lineBuffer_ = savedBuffer;
    } else {
      addAnswer(cueText(cue), cue, cue->type);
    }
  }
}

// A label can name a level or a cue. In a list of answers the whole level is shown either way,
// while in a spoken level a cue's label starts the speech at that cue.
bool TGameDialog::jumpToNextDialog(const std::string& label) {
  TDialogElement* target = findLabel(levelRoot_.get(), label);
  if (!target) {
    ReportError("TGameDialog.JumpToNextDialog fault - label not found: \"" + label + "\". Check script " + name_,
                "mhl");
    return false;
  }
  if (target->kind == TDialogElement::kLevel) {
    if (target->auth.empty())
      listAnswers(target);
    else if (!target->children.empty())
      speakFrom(target->children.front().get());
  } else {
    TDialogElement* level = target->parent;
    if (level->auth.empty())
      listAnswers(level);
    else
      speakFrom(target);
  }
  return true;
}

bool TGameDialog::SelectAnswer(int32_t index) {
  bool result = false;
  {
    // The inner block ends the step before runPendingLoads, which does nothing while the depth is
    // above zero.
    WalkStep step(walkDepth_);
    result = selectAnswer(index);
  }
  runPendingLoads();
  return result;
}

bool TGameDialog::selectAnswer(int32_t index) {
  if (index < 0 || index >= data_.answerCount) return false;
  TDialogElement* element = data_.answerElements[index];
  jumpType_ = data_.answerTypes[index];
  // Nothing to follow: without an element, an answer needs a type. This also guarantees that
  // element is not null once the type branch below has been passed.
  if (!element && jumpType_.empty()) return false;
  if (element) {
    current_ = element;
    runActions(element);
  }
  // A type takes precedence over jump and nested levels. It is looked up in the ANSWERS sections
  // of the character now speaking, and the first cue whose AT equals it is said. Without a match
  // the conversation stays where it is and still counts as going on.
  if (!jumpType_.empty()) {
    for (const auto& level : answerRoot_->children) {
      if (level->auth != data_.npc.key) continue;
      for (const auto& cue : level->children)
        if (cue->at == jumpType_) {
          say(cue.get());
          return true;
        }
    }
    return true;
  }
  if (!element->jump.empty()) return jumpToNextDialog(element->jump);
  if (!element->children.empty()) {
    // The dialog goes on with the nested level, so the caller gets the new
    // state rather than the sign of an ended dialog.
    enterLevel(element);
    return true;
  }
  return false;
}

int engine_LoadDialog(lua_State* state) {
  if (ScriptArgCount(state) < 3) {
    ReportError("engine_LoadDialog fault - low params", "m");
    return 0;
  }
  if (!gGameDialog) return 0;
  ReportLoadCode(gGameDialog->LoadDialog(ScriptArgText(state, 1), ScriptArgText(state, 2), ScriptArgText(state, 3)));
  return 0;
}

int engine_GetDialog(lua_State* state) {
  std::string text = ScriptArgText(state, 1);
  int32_t number = 0;
  if (!TryTextToInt(text, number)) {
    ReportError("engine_GetDialog fault - wrong param: " + text, "m");
    return 0;
  }
  if (!gGameDialog) return 0;
  // Answers are numbered from 1 for scripts and from 0 inside, so "2" picks index 1. Zero or less
  // just reads the current state. An empty string tells the script that the dialog has ended or
  // the number fits no answer.
  if (number > 0 && !gGameDialog->SelectAnswer(number - 1)) return ScriptPushText(state, "");
  TDialogData data = gGameDialog->GetDialogData();
  // The caret ends each field, so names and texts must not contain one. With two answers the
  // string closes with Answer_1=...^Answer_2=...^.
  std::string result = "NPCName=" + data.npc.NPCName + "^NPCDuty=" + data.npc.NPCDuty + "^NPCHead=" + data.npc.NPCHead +
                       "^NPCCue=" + data.NPCCue + "^";
  for (int32_t i = 0; i < data.answerCount; ++i)
    result += "Answer_" + std::to_string(i + 1) + "=" + data.answers[i] + "^";
  return ScriptPushText(state, result);
}

// The functions look at gGameDialog on each call, so it may still be null when they are
// registered.
void ge_RegisterDialogScriptFunctions() {
  RegisterScriptFunction<engine_LoadDialog>("engine_LoadDialog");
  RegisterScriptFunction<engine_GetDialog>("engine_GetDialog");
}
