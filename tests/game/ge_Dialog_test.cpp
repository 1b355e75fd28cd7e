/*
 * Tests the dialog engine by writing small dialog files into a temporary folder, loading them, and
 * comparing the caret-separated text of engine_GetDialog with the state expected at that point.
 * The fixture joins a Lua machine and a dialog engine through the globals gLuaMachine and
 * gGameDialog, so that script calls reach the objects under test. Picking an answer moves the
 * dialog on, so the order of the get calls matters, while asking for answer 0 only shows the
 * current state. Scripts inside the dialog files leave traces in Lua globals, which the tests read
 * back as text. The final test walks the demo dialog from the data folder on a machine of its own.
 */
#include "game/ge_Dialog.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/LuaMachine.h"
#include "tests/support/GlobalsGuard.h"
#include "tests/support/TestSupport.h"

namespace {

// A Lua host with the two functions dialog files rely on, a dialog engine
// on a temporary folder, and the answers of engine_GetDialog as text.
class Dialog : public ::testing::Test {
 protected:
  // Both globals are set before the first Lua command, and the folder ends in a slash because file
  // names are simply appended to it.
  void SetUp() override {
    machine_.Open();
    gLuaMachine = &machine_;
    gGameDialog = &dialog_;
    folder_ = vesk_test::MakeTempFolder() + "/";
    dialog_.SetDialogDir(folder_);
    // getPersFace('Ann', 'Lee') answers "Ann Lee^head_Ann^duty_Lee^": name, head and duty, each
    // closed by a caret. DialogVar gives the value of a bracketed name. "nest" yields another
    // bracketed name and "loop" yields itself, which the substitution test needs; an unknown name
    // comes back in angle brackets, so a test sees exactly what Lua received.
    machine_.RunCommand(
        "function getPersFace(a, b) return a .. ' ' .. b .. '^head_' .. a .. '^duty_' .. b .. '^' end\n"
        "function DialogVar(n)\n"
        "  if n == 'who' then return 'Ann' elseif n == 'nest' then return '[who]' end\n"
        "  if n == 'loop' then return '[loop]' end\n"
        "  return '<' .. n .. '>'\n"
        "end");
  }
  // machine_ is a member, so the global must not outlive it. gGameDialog is left to restore_.
  void TearDown() override { gLuaMachine = nullptr; }

  // Binary mode keeps the line ends exactly as the test wrote them on every platform. The stream
  // closes when the function returns, so the text is on disk before a loader opens it.
  void write(const std::string& name, const std::string& text) {
    std::ofstream file(folder_ + name, std::ios::binary);
    file << text;
  }
  // Runs a Lua statement; "FATAL <first report>" when it ended the program.
  std::string run(const std::string& command) {
    // Counting the reports first lets the handler pick the first one this command caused, even if
    // earlier commands reported something or this one reported several times.
    size_t before = errors.Messages().size();
    try {
      machine_.RunCommand(command);
    } catch (const vesk_test::ReportedFatal&) {
      return "FATAL " + errors.Messages().at(before);
    }
    return "";
  }
  // Passes the index as quoted text, the way scripts do, and keeps the result in the Lua global
  // dlg. Index 0 only shows the current state; 1 picks Answer_1 and returns what follows it.
  std::string get(int answer) {
    run("dlg = engine_GetDialog('" + std::to_string(answer) + "')");
    return script_GetString("dlg");
  }
  std::string lua(const std::string& expression) { return script_GetString(expression); }

  // Declared first, so it is in place before the machine and the dialog are built and goes away
  // after them.
  vesk_test::ErrorCapture errors;
  TLuaMachine machine_;
  TGameDialog dialog_;
  // Built before SetUp replaces gGameDialog and destroyed before dialog_, so the earlier value can
  // be put back while the dialog still exists.
  vesk_test::RestoreGlobals<TGameDialog*> restore_{gGameDialog};
  std::string folder_;
};

// The first level greets as the pilot and offers three nested answers: a jump, one locked by a
// condition, and one with an action. The second level is reached only by the jump. "trader" has no
// name in INCLUDES, so it takes the two names given at load time, here Bob and Ray. The letter
// case of "Pilot" and "bye" differs on purpose from "pilot" and "BYE".
const char* const kWalk =
    "// <CUE>a comment is never read\n"
    "<HEAD NAME=\"walk\" AUTH=\"Tester\">\n"
    "<DIALOG INCLUDES=\"pilot=Ann.Lee,trader\">\n"
    "<LEVEL AUTH=\"Pilot\" LABEL=\"start\">\n"
    "<SCRIPT TYPE=\"ACTION\">trace = (trace or '') .. 'L'</SCRIPT>\n"
    "<CUE LABEL=\"hidden\">Hidden<SCRIPT TYPE=\"CONDITION\">FALSE</SCRIPT>\n"
    "<CUE LABEL=\"greet\">Hello, [who]!\n"
    "<SCRIPT TYPE=\"ACTION\">trace = (trace or '') .. 'G'</SCRIPT>\n"
    "<LEVEL>\n"
    "<CUE JUMP=\"bye\">Bye now\n"
    "<CUE>Locked<SCRIPT TYPE=\"CONDITION\">unlocked</SCRIPT>\n"
    "<CUE>Tell me more<SCRIPT TYPE=\"ACTION\">trace = trace .. 'T'</SCRIPT>\n"
    "</LEVEL>\n"
    "</LEVEL>\n"
    "<LEVEL AUTH=\"trader\" LABEL=\"BYE\">\n"
    "<CUE>Farewell from [who].\n"
    "</LEVEL>\n";

TEST_F(Dialog, WalksLevelsAnswersAndJumps) {
  write("walk.dlg", kWalk);
  // Loading already enters the first level and stops at the first cue whose condition holds, so
  // the checks below need no answer to be picked first.
  EXPECT_EQ(run("engine_LoadDialog('walk.dlg', 'Bob', 'Ray')"), "");
  // The name is kept in upper case and the author in lower case, whatever the file uses.
  EXPECT_EQ(dialog_.Name(), "WALK");
  EXPECT_EQ(dialog_.Author(), "tester");
  EXPECT_EQ(dialog_.CharacterCount(), 2);
  // The level's script ran on entering it, the hidden cue was passed over.
  EXPECT_EQ(lua("trace"), "LG");
  // "Locked" is left out because the Lua global unlocked is still nil. The answers shown are
  // numbered without a gap, so "Tell me more" is 2 here.
  EXPECT_EQ(get(0),
            "NPCName=Ann Lee^NPCDuty=duty_Lee^NPCHead=head_Ann^NPCCue=Hello, Ann!^"
            "Answer_1=Bye now^Answer_2=Tell me more^");
  // A lower-case jump finds the upper-case label; the level speaks as trader.
  EXPECT_EQ(get(1),
            "NPCName=Bob Ray^NPCDuty=duty_Ray^NPCHead=head_Bob^NPCCue=Farewell from Ann.^"
            "Answer_1=Конец диалога.^");
  // The trader's cue has no nested level, so the engine offered its own closing answer; picking
  // that one returns empty text.
  EXPECT_EQ(get(1), "");  // the end of the dialog

  // A condition that holds in Lua shows the answer again.
  run("unlocked = true");
  // Loading the same file again starts from the first level. With the condition now true, "Tell me
  // more" moves from place 2 to place 3.
  EXPECT_EQ(run("engine_LoadDialog('walk.dlg', 'Bob', 'Ray')"), "");
  EXPECT_EQ(dialog_.GetDialogData().answerCount, 3);
  EXPECT_EQ(get(3), "");  // a cue without jump or nested level ends it
  // trace lives in Lua and is not reset by a load: "LG" from the first load, "LG" from the second,
  // then "T" from the answer just picked.
  EXPECT_EQ(lua("trace"), "LGLGT");
}

// With two answers on offer, index 4 returns empty text but leaves the dialog where it was, as the
// greeting checked afterwards shows.
TEST_F(Dialog, AnswerIndexOutsideTheListAndReloadFailuresLeaveNothingToFollow) {
  write("walk.dlg", kWalk);
  run("engine_LoadDialog('walk.dlg', 'Bob', 'Ray')");
  EXPECT_EQ(get(4), "");
  // A negative index is a mere query, like 0. Neither call moves the dialog, so the order in which
  // the two arguments are evaluated does not matter.
  EXPECT_EQ(get(-1), get(0));
  EXPECT_EQ(dialog_.GetDialogData().NPCCue, "Hello, Ann!");

  // A missing file keeps the dialog; a broken one discards it whole.
  EXPECT_EQ(dialog_.LoadDialog("none.dlg", "", ""), 255);
  EXPECT_EQ(dialog_.GetDialogData().answerCount, 2);
  // A LEVEL stands where the DIALOG tag is expected. The file could be opened, so the old dialog
  // is already gone when the fault is found.
  write("broken.dlg", "<HEAD NAME=\"b\">\n<LEVEL>\n");
  EXPECT_EQ(dialog_.LoadDialog("broken.dlg", "", ""), 253);
  // Without a tree the query still returns the field names with nothing behind them and no
  // answers, whereas picking an answer returns empty text.
  EXPECT_EQ(get(0), "NPCName=^NPCDuty=^NPCHead=^NPCCue=^");
  EXPECT_EQ(get(1), "");
}

// The code tells how far loading got: 255 when there is no file, 254 for a fault at the HEAD tag,
// 253 for a fault at the DIALOG tag, and 0 for success. HEAD has to come first, a quote left open
// spoils its tag, and tags may be written in lower case.
TEST_F(Dialog, ErrorCodesAndScriptFunctionFaults) {
  struct Case {
    const char* text;
    int code;
  } cases[] = {
      {"<DIALOG>\n<HEAD>\n", 254},
      {"just text\n", 254},
      {"<HEAD NAME=\"open>\n<DIALOG>\n", 254},
      {"<HEAD NAME=\"x\">\n<LEVEL>\n", 253},
      {"<HEAD NAME=\"x\">\n", 253},
      {"<HEAD NAME=\"x\">\n<DIALOG INCLUDES=\"k\" X=\"open>\n", 253},
      {"<head name=\"x\"><dialog>\n", 0},
  };
  for (const Case& c : cases) {
    write("case.dlg", c.text);
    EXPECT_EQ(dialog_.LoadDialog("case.dlg", "a", "b"), c.code) << c.text;
  }
  EXPECT_EQ(dialog_.LoadDialog("missing.dlg", "a", "b"), 255);
  EXPECT_NE(errors.ReadLog("log.txt").find("Ошибка загрузки файла диалога. Файл не найден"), std::string::npos);

  // case.dlg still holds the last row of the table above, which loads. The second call therefore
  // fails for its missing parameter and not for the file.
  struct Call {
    const char* command;
    const char* message;
  } calls[] = {
      {"engine_LoadDialog('missing.dlg', 'a', 'b')", "engine_LoadDialog fault - error code: 255"},
      {"engine_LoadDialog('case.dlg', 'a')", "engine_LoadDialog fault - low params"},
      {"engine_GetDialog('x')", "engine_GetDialog fault - wrong param: x"},
  };
  for (const Call& call : calls) {
    EXPECT_EQ(run(call.command), "") << call.command;  // reported, the game goes on
    EXPECT_EQ(errors.LastMessage(), call.message);
  }
  // select('#', ...) counts the returned values, which tells no result at all from a returned nil
  // or an empty string.
  EXPECT_EQ(lua("select('#', engine_GetDialog('x'))"), "0");  // no result
}

// Faults in the character list are fatal, unlike the error codes of the test above. An entry needs
// the form key=first.second, so "pilot=Ann" fails for want of the dot. With "bad" in the first
// entry the message quotes the whole list; in the last entry it quotes only that entry.
TEST_F(Dialog, BrokenCharacterListsEndTheGame) {
  struct Case {
    const char* includes;
    const char* message;
  } cases[] = {
      {"pilot=Ann",
       "function TGameDialog.LoadDialog fault - wrong NPC data in script X. Check tag \"<dialog includes=...\""},
      {"a=bad.x,b=c.d",
       "function TGameDialog.LoadDialog fault: invalid NPC data or \"getPersFace\" fault - a=bad.x,b=c.d"},
      {"a=c.d,b=bad.x", "function TGameDialog.LoadDialog fault: invalid NPC data -b=bad.x"},
  };
  // For "bad" the replacement returns one field where three are needed. The original is kept in a
  // local because the global name refers to the replacement once it is assigned, and calling it by
  // that name would recurse for ever.
  run("local face = getPersFace; getPersFace = function(a, b) if a == 'bad' then return 'one^' end return face(a, b) "
      "end");
  for (const Case& c : cases) {
    write("npc.dlg", std::string("<HEAD NAME=\"x\">\n<DIALOG INCLUDES=\"") + c.includes + "\">\n");
    EXPECT_EQ(run("engine_LoadDialog('npc.dlg', 'a', 'b')"), std::string("FATAL ") + c.message);
  }
}

TEST_F(Dialog, AnswerTypesDefaultFilesAndAnswerTree) {
  // The word on the first line decides how a DEFAULT file is used. With NORMAL, the cues whose
  // condition holds take the place of the cue naming the file; with "random", one of the lines
  // replaces its text; with neither, the cue keeps its own text.
  write("answers.txt",
        "NORMAL answers\n"
        "<CUE TYPE=\"trade\">Let's trade, [who]<SCRIPT TYPE=\"CONDITION\">TRUE</SCRIPT>\n"
        "<CUE TYPE=\"fight\">Fight me<SCRIPT TYPE=\"CONDITION\">angry</SCRIPT>\n"
        "<CUE TYPE=\"leave\">Leave\n");
  write("lines.txt", "random\nFirst line\nSecond line\n");
  write("plain.txt", "neither word\nNot used\n");
  // ANSWERS holds the pilot's replies, found by answer type: AT="TRADE" serves the type "trade"
  // from answers.txt. nofile.txt is never written, so the cue naming it keeps its text.
  write("types.dlg",
        "<HEAD NAME=\"t\">\n<DIALOG INCLUDES=\"pilot=Ann.Lee\">\n"
        "<LEVEL AUTH=\"pilot\">\n"
        "<CUE DEFAULT=\"lines.txt\">Replaced\n"
        "<LEVEL>\n"
        "<CUE DEFAULT=\"answers.txt\">Not shown\n"
        "<CUE DEFAULT=\"plain.txt\" TYPE=\"ask\">Ask [who]\n"
        "<CUE DEFAULT=\"nofile.txt\">Kept\n"
        "</LEVEL>\n"
        "</LEVEL>\n"
        "<ANSWERS AUTH=\"pilot\">\n"
        "<CUE AT=\"TRADE\">Prices are high.\n"
        "</ANSWERS>\n");
  ASSERT_EQ(dialog_.LoadDialog("types.dlg", "", ""), 0);
  std::string cue = dialog_.GetDialogData().NPCCue;
  // Either line may be drawn, so both are accepted.
  EXPECT_TRUE(cue == "First line" || cue == "Second line") << cue;
  // Cutting at the first answer leaves out the randomly drawn cue. "Fight me" is missing because
  // angry is nil, and [who] is replaced in the dialog's own cue but not in the one taken from
  // answers.txt.
  EXPECT_EQ(get(0).substr(get(0).find("^Answer_1")),
            "^Answer_1=Let's trade, [who]^Answer_2=Leave^Answer_3=Ask Ann^Answer_4=Kept^");
  // A typed answer leads into the character's answer tree.
  EXPECT_EQ(get(1),
            "NPCName=Ann Lee^NPCDuty=duty_Lee^NPCHead=head_Ann^NPCCue=Prices are high.^"
            "Answer_1=Конец диалога.^");

  // A type without a matching cue answers true and leaves the state.
  ASSERT_EQ(dialog_.LoadDialog("types.dlg", "", ""), 0);
  // SelectAnswer counts from 0, unlike engine_GetDialog, so 1 is "Leave". Its type has no reply
  // among the pilot's ANSWERS, and the four answers stay on offer.
  EXPECT_TRUE(dialog_.SelectAnswer(1));
  EXPECT_EQ(dialog_.GetDialogData().answerCount, 4);
}

TEST_F(Dialog, ScriptsTakeLibraryOrFileCodeBeforeTheirBody) {
  write("code.lua", "fileCode = 'file'\n");
  // SRC="lib" matches the library label LIB, "code.lua" is read from the dialog folder, and
  // "gone.lua" is neither, so only its body runs. The library stands after the level that uses it,
  // so the level can only be entered once the file has been read to its end.
  write("src.dlg",
        "<HEAD NAME=\"s\">\n<DIALOG INCLUDES=\"k=a.b\">\n"
        "<LEVEL AUTH=\"k\">\n"
        "garbage <CUE>Only cue<SCRIPT TYPE=\"ACTION\" SRC=\"lib\">libCode = libCode .. '+body'</SCRIPT><CUE>Ignored\n"
        "</SCRIPT>\n"  // a stray closing tag does not end the level
        "<SCRIPT TYPE=\"ACTION\" SRC=\"code.lua\">fileCode = fileCode .. '+body'</SCRIPT>\n"
        "<SCRIPT TYPE=\"ACTION\" SRC=\"gone.lua\">plain = 'body'</SCRIPT>\n"
        "</LEVEL>\n"
        "<LIBRARY>\n"
        "<SCRIPT LABEL=\"LIB\">libCode = 'lib'</SCRIPT>\n"
        "<SCRIPT LABEL=\"COND\">ready = true</SCRIPT>\n");
  ASSERT_EQ(dialog_.LoadDialog("src.dlg", "", ""), 0);
  EXPECT_EQ(dialog_.LibrarySize(), 2u);
  // The second CUE on the same line makes no child of the level.
  EXPECT_EQ(dialog_.LevelRoot()->children[0]->children.size(), 1u);
  EXPECT_EQ(dialog_.GetDialogData().NPCCue, "Only cue");
  // The body appends to a variable that only the library code sets. Run first, it would join nil
  // to text and fail in Lua.
  EXPECT_EQ(lua("libCode"), "lib+body");
  EXPECT_EQ(lua("fileCode"), "file+body");
  EXPECT_EQ(lua("plain"), "body");
}

// A bracketed name is handed to Lua as a quoted string. The row with os.exit() proves it: the
// whole name comes back between angle brackets, whereas pasted in unquoted it could end the test
// program. A bracket that is never closed is plain text.
TEST_F(Dialog, VariablesAreSubstitutedUntilNoneRemainsAndQuotedIntoLua) {
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Hello, [who]!", "Hello, Ann!"},
      {"[who] and [who]", "Ann and Ann"},
      {"[nest]!", "Ann!"},  // a value holding a name is substituted again
      {"[loop] stays", "[loop] stays"},
      {"[a\"b') os.exit() --]", "<a\"b') os.exit() -->"},
      {"open [ only", "open [ only"},
      {"Привет, [who]", "Привет, Ann"},
  };
  for (const Case& c : cases) {
    write("var.dlg", std::string("<HEAD>\n<DIALOG>\n<LEVEL AUTH=\"k\"><CUE>") + c.text + "\n");
    ASSERT_EQ(dialog_.LoadDialog("var.dlg", "", ""), 0);
    EXPECT_EQ(dialog_.GetDialogData().NPCCue, c.shown) << c.text;
  }
  // The endless one was cut and said so.
  EXPECT_NE(errors.ReadLog("log.txt").find("substitutions"), std::string::npos);
}

// A dialog script that starts another dialog: the walk of the current step
// ends on the old tree, then the new dialog starts.
TEST_F(Dialog, DialogsStartedFromDialogScriptsTakeOverAfterTheStep) {
  // Its level speaks as "k" without an INCLUDES list, which is why the speaker fields of the
  // second dialog are empty below.
  write("next.dlg", "<HEAD NAME=\"next\">\n<DIALOG>\n<LEVEL AUTH=\"k\"><CUE>Second dialog\n");
  write("broken.dlg", "<HEAD NAME=\"broken\">\n");
  struct Case {
    const char* where;       // the dialog file's level, with the loading script somewhere
    int answer;              // picked after loading; 0 picks nothing
    const char* afterwards;  // the dialog's name once the step has ended
    const char* report;      // the last report, when one is due
  } cases[] = {
      // From the level entered at load time.
      {"<LEVEL AUTH=\"k\">\n<SCRIPT TYPE=\"ACTION\">engine_LoadDialog('next.dlg', '', '')</SCRIPT>\n"
       "<CUE>First\n</LEVEL>\n",
       0, "NEXT", ""},
      // From a condition asked during the walk.
      {"<LEVEL AUTH=\"k\">\n<CUE>First<SCRIPT TYPE=\"CONDITION\">engine_LoadDialog('next.dlg', '', '') "
       "== nil</SCRIPT>\n</LEVEL>\n",
       0, "NEXT", ""},
      // From the action of a chosen answer.
      {"<LEVEL AUTH=\"k\">\n<CUE>First\n<LEVEL>\n"
       "<CUE>Go on<SCRIPT TYPE=\"ACTION\">engine_LoadDialog('next.dlg', '', '')</SCRIPT>\n"
       "<CUE>Stay\n</LEVEL>\n</LEVEL>\n",
       1, "NEXT", ""},
      // A missing file is known at once and leaves the dialog going.
      {"<LEVEL AUTH=\"k\">\n<CUE>First\n<LEVEL>\n"
       "<CUE>Go on<SCRIPT TYPE=\"ACTION\">engine_LoadDialog('none.dlg', '', '')</SCRIPT>\n"
       "</LEVEL>\n</LEVEL>\n",
       1, "FIRST", "engine_LoadDialog fault - error code: 255"},
      // A broken one is reported when its turn comes.
      {"<LEVEL AUTH=\"k\">\n<CUE>First\n<LEVEL>\n"
       "<CUE>Go on<SCRIPT TYPE=\"ACTION\">engine_LoadDialog('broken.dlg', '', '')</SCRIPT>\n"
       "</LEVEL>\n</LEVEL>\n",
       1, "BROKEN", "engine_LoadDialog fault - error code: 253"},
  };
  for (const Case& c : cases) {
    // Taken before loading, so that a row without an expected report can show that nothing was
    // added.
    size_t reports = errors.Messages().size();
    write("first.dlg", std::string("<HEAD NAME=\"first\">\n<DIALOG>\n") + c.where);
    EXPECT_EQ(run("engine_LoadDialog('first.dlg', '', '')"), "") << c.where;
    // Here the loading script sits on an answer, so the first dialog must still be running until
    // that answer is picked.
    if (c.answer > 0) {
      EXPECT_EQ(dialog_.GetDialogData().NPCCue, "First") << c.where;
      // Goes through run and not get, so that a fatal report would be seen.
      EXPECT_EQ(run("engine_GetDialog('" + std::to_string(c.answer) + "')"), "") << c.where;
    }
    // The broken file gives "BROKEN" because its HEAD was read before the missing DIALOG tag
    // stopped the load. The missing file never replaced anything, so "FIRST" remains.
    EXPECT_EQ(dialog_.Name(), c.afterwards) << c.where;
    if (std::string(c.afterwards) == "NEXT") {
      EXPECT_EQ(get(0), "NPCName=^NPCDuty=^NPCHead=^NPCCue=Second dialog^Answer_1=Конец диалога.^") << c.where;
    }
    if (*c.report) {
      EXPECT_EQ(errors.LastMessage(), c.report) << c.where;
    } else {
      EXPECT_EQ(errors.Messages().size(), reports) << c.where;
    }
  }
}

// A dialog that starts itself again at every entry is stopped, not walked
// for ever.
TEST_F(Dialog, ADialogRestartingItselfEndsItsChain) {
  // Entering the level counts a start in Lua and asks for the same file again, so without a limit
  // the chain would never end.
  write("self.dlg",
        "<HEAD NAME=\"self\">\n<DIALOG>\n<LEVEL AUTH=\"k\">\n"
        "<SCRIPT TYPE=\"ACTION\">starts = (starts or 0) + 1 engine_LoadDialog('self.dlg', '', '')</SCRIPT>\n"
        "<CUE>Again\n</LEVEL>\n");
  EXPECT_EQ(run("engine_LoadDialog('self.dlg', '', '')"), "");
  EXPECT_EQ(dialog_.GetDialogData().NPCCue, "Again");
  // Shows that the restart did happen, without tying the test to the exact limit.
  EXPECT_GT(std::stoi(lua("starts")), 1);
  EXPECT_NE(errors.ReadLog("log.txt").find("self.dlg"), std::string::npos);
}

TEST_F(Dialog, LimitsDropExtraItems) {
  std::string text = "<HEAD>\n<DIALOG INCLUDES=\"";
  // Builds "k0=a.b,k1=a.b," and so on for 25 characters, more than the 21 that are kept.
  for (int i = 0; i < 25; ++i) text += (i ? ",k" : "k") + std::to_string(i) + "=a.b";
  text += "\">\n<LEVEL AUTH=\"k0\"><CUE>Ask<LEVEL>\n";
  for (int i = 0; i < 25; ++i) text += "<CUE>Answer " + std::to_string(i) + "\n";
  // LABEL is the ninth attribute of this cue, one more than a tag keeps.
  text += "</LEVEL>\n<CUE A=\"1\" B=\"2\" C=\"3\" D=\"4\" E=\"5\" F=\"6\" G=\"7\" H=\"8\" LABEL=\"NINE\">x\n";
  write("many.dlg", text);
  ASSERT_EQ(dialog_.LoadDialog("many.dlg", "", ""), 0);
  EXPECT_EQ(dialog_.CharacterCount(), 21);
  TDialogData data = dialog_.GetDialogData();
  EXPECT_EQ(data.answerCount, 21);
  EXPECT_EQ(data.answers[20], "Answer 20");
  EXPECT_EQ(dialog_.LevelRoot()->children[0]->children[1]->label, "");  // the ninth attribute is dropped
  // Counted from 0, the last of the 21 answers is 20, so 21 is the first index outside the list.
  EXPECT_FALSE(dialog_.SelectAnswer(21));
}

// Stands outside the fixture, so it sets up the machine, the dialog and both globals itself and
// clears the globals at its end, before the local objects they point to are gone.
TEST(DemoDialog, WalksThroughEngineGetDialog) {
  vesk_test::ErrorCapture errors;
  TLuaMachine machine;
  machine.Open();
  gLuaMachine = &machine;
  TGameDialog dialog;
  gGameDialog = &dialog;
  dialog.SetDialogDir(vesk_test::SourceDir() + "/data/Dialogs/");
  // The indexes 0, 1, 1, 0 show the opening, pick its first answer, pick the closing word, and
  // query once more. The second load starts over to try the other answer. loc.arena_secondWave
  // only counts its calls, in place of the mission script's function.
  machine.RunCommand(
      "function getPersFace(a, b) return 'Ilse Varga^commander^Station commander^' end\n"
      "waves = 0\n"
      "loc = {arena_secondWave = function() waves = waves + 1 end}\n"
      "engine_LoadDialog('demo.dlg', '', '')\n"
      "walk = {}\n"
      "for _, n in ipairs({0, 1, 1, 0}) do table.insert(walk, engine_GetDialog(n)) end\n"
      "engine_LoadDialog('demo.dlg', '', '')\n"
      "status = engine_GetDialog(2)");
  const std::string head = "NPCName=Ilse Varga^NPCDuty=Station commander^NPCHead=commander^NPCCue=";
  EXPECT_EQ(script_GetString("walk[1]"),
            head +
                "Good flying, pilot. The dock is yours, but the scanners show a second wave closing on the station.^"
                "Answer_1=I will meet them.^Answer_2=How bad is it?^");
  // Every line of hers leads to the player's own closing word, which ends the talk.
  EXPECT_EQ(script_GetString("walk[2]"),
            head +
                "Then turn about at once. An ace, a gunship and a support ship, coming in fast from the far side. "
                "Keep them off the station.^"
                "Answer_1=Understood. On my way.^");
  EXPECT_EQ(script_GetString("walk[3]"), "");
  // After the end of the talk a query with 0 still shows the last state reached.
  EXPECT_EQ(script_GetString("walk[4]"), script_GetString("walk[2]"));
  EXPECT_EQ(script_GetString("status"),
            head +
                "Bad enough: an ace, a gunship and a support ship, and they are here already. Go!^"
                "Answer_1=Understood. On my way.^");
  // One call comes from answer 1 of the walk and one from answer 2 after the second load.
  EXPECT_EQ(script_GetString("waves"), "2") << "either first answer sends the second wave";
  EXPECT_TRUE(errors.Messages().empty());
  gGameDialog = nullptr;
  gLuaMachine = nullptr;
}

}  // namespace
