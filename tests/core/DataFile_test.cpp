/*
 * Checks that data files are read as plain values: text and compiled chunks that hold anything
 * else must be refused with a reason and leave the game's Lua state as it was. Results are
 * compared as sorted dumps, made by a Lua function that the fixture loads, so table order does not
 * matter. Saves are checked in both directions, by writing and loading a node and by comparing
 * compiled files with what Lua's own loader makes of them.
 */
#include "core/DataFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <lua.hpp>

#include "core/ge_param.h"
#include "platform/PL_Files.h"
#include "tests/core/ge_TreeFixture.h"

namespace {

namespace fs = std::filesystem;

// Every leaf of a Lua table as sorted "path=value" lines.
const char* const kDumpFunction = R"(
function dataDump(value, path, lines)
  if type(value) ~= "table" then
    table.insert(lines, path .. "=" .. type(value) .. ":" .. tostring(value))
    return
  end
  for key, child in pairs(value) do
    dataDump(child, path .. "[" .. type(key) .. ":" .. tostring(key) .. "]", lines)
  end
end
function dataDumpText(value)
  local lines = {}
  dataDump(value, "", lines)
  table.sort(lines)
  return table.concat(lines, "\n")
end
)";

int writeChunk(lua_State*, const void* data, size_t size, void* out) {
  // Lua may hand over a chunk in several pieces, so each is appended.
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  // Zero tells lua_dump to go on; any other value would stop it.
  return 0;
}

class DataFiles : public GameTree {
 protected:
  void SetUp() override {
    // The base comes first: it prepares the Lua machine that Run uses below.
    GameTree::SetUp();
    folder_ = capture_.LogsFolder() + "/";
    Run(kDumpFunction);
  }
  lua_State* L() { return machine_.State(); }
  std::string Write(const std::string& name, const std::string& content) {
    // Binary mode keeps the bytes of compiled chunks unchanged. The stream is a temporary, closed
    // at the end of this statement, so the file is complete when its path is returned.
    std::ofstream(folder_ + name, std::ios::binary) << content;
    return folder_ + name;
  }
  // The chunk of the text as Lua 5.1 compiles and dumps it.
  std::string Compiled(const std::string& text) {
    std::string chunk;
    // Loading only compiles the text and leaves the function on the stack. It is never called, so
    // even an endless loop can be turned into a chunk here.
    EXPECT_EQ(luaL_loadbuffer(L(), text.data(), text.size(), "=text"), 0);
    lua_dump(L(), writeChunk, &chunk);
    // lua_dump leaves the function where it is, so it has to be taken off.
    lua_pop(L(), 1);
    return chunk;
  }
  // The reader's table of globals as dump lines, or "refused: why".
  std::string ReadDump(const std::string& file) {
    std::string failure;
    if (!PushDataFile(L(), file, failure)) return "refused: " + failure;
    // Takes the table off the stack and gives it a name that the dump call can refer to.
    lua_setglobal(L(), "readValues");
    return Get("dataDumpText(readValues)");
  }
  std::string folder_;
};

TEST_F(DataFiles, HostileAndDamagedFilesAreRefusedWithoutRunningAnything) {
  struct Case {
    const char* name;
    std::string content;
    const char* why;
  };
  // The first case's command would create this file; its absence at the end shows that the command
  // was not run.
  const std::string marker = folder_ + "ran_a_command";
  const lua_Hook hookBefore = lua_gethook(L());  // the game's own, which stops scripts at SIGTERM
  // Many rows assign "leaked" before the forbidden part, so a file run among the game's globals
  // would leave a trace. The loop and the doubling need limits on time and memory: 40 doublings of
  // one letter would make 2^40 bytes, about a terabyte.
  const Case cases[] = {
      {"a shell command", "leaked = 1 io.popen('touch " + marker + "'):close() exec_table = {}", "global 'io'"},
      {"os", "leaked = 1 os.exit(3)", "global 'os'"},
      {"a loader", "leaked = 1 loadstring('leaked = 2')()", "global 'loadstring'"},
      {"the environment", "leaked = 1 setfenv(1, {})", "global 'setfenv'"},
      {"an endless loop", "leaked = 1 while true do end", "runs too long"},
      {"a growing text", "leaked = 1 local s = 'x' for i = 1, 40 do s = s .. s end exec_table = {s}",
       "too much memory"},
      {"a string method", "exec_table = {('x'):rep(1e9)}", "attempt to index a string value"},
      {"a function", "exec_table = {f = function() end}", "a value is a function"},
      {"a table twice", "local t = {} t.t = t exec_table = t", "a table is held twice"},
      {"cut short", "exec_table = {\n  [\"time\"] = 12.5,\n  [\"ship\"] = ", "unexpected symbol"},
      {"compiled code", Compiled("leaked = 1 while true do end"), "compiled Lua that is not plain"},
      {"compiled, one byte changed",
       [] {
         std::string chunk;
         platform::ReadWholeFile(vesk_test::SourceDir() + "/tests/core/fixtures/pship_one_byte_stall.luac", chunk);
         return chunk;
       }(),
       "compiled Lua"},
  };
  for (const Case& c : cases) {
    const std::string result = ReadDump(Write("case.lua", c.content));
    EXPECT_TRUE(result.starts_with("refused: ")) << c.name << ": " << result;
    EXPECT_NE(result.find(c.why), std::string::npos) << c.name << ": " << result;
    // The check without loading must come to the same verdict as the reader above.
    EXPECT_EQ(DataFileFault(folder_ + "case.lua", false).empty(), false) << c.name;
  }
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_EQ(Get("tostring(leaked)"), "nil") << "the game's globals stay as they were";
  // What the reader takes away for a file's run comes back.
  EXPECT_EQ(Get("('ab'):upper()"), "AB");
  EXPECT_EQ(lua_gethook(L()), hookBefore);
  // The flag decides about a missing file: true accepts it, false makes it a fault.
  EXPECT_EQ(DataFileFault(folder_ + "missing.lua", true), "");
  EXPECT_NE(DataFileFault(folder_ + "missing.lua", false), "");
}

TEST_F(DataFiles, TheWriterSavesTextWithItsFormatAndItReadsBack) {
  auto* node = CreateChild<TBaseGameObjectList>("saved", gGlobalObjects);
  // The value holds what could end a Lua string early, both a quote and "]]", as well as a line
  // break and the byte that a compiled chunk starts with.
  CreateChild<TGameObjectStringParam>("name", node)->setValue("pilot \"one\"]]\n\x1b");
  CreateChild<TGameObjectIntParam>("count", node)->setValue(7);
  node->SaveToFile(folder_ + "saved.lua");
  std::string text;
  ASSERT_TRUE(platform::ReadWholeFile(folder_ + "saved.lua", text));
  EXPECT_TRUE(text.starts_with("saveFormat = " + std::to_string(kSaveFormat) + "\nexec_table = {")) << text;
  // No temporary file may be left beside the finished save.
  EXPECT_FALSE(fs::exists(folder_ + "saved.lua.tmp"));
  EXPECT_EQ(DataFileFormat(folder_ + "saved.lua"), kSaveFormat);
  EXPECT_EQ(DataFileFault(folder_ + "saved.lua", false), "");
  // Both values are wiped first, so the checks below can succeed only through the load.
  node->GetObj("name")->stringUpdate("");
  node->GetObj("count")->stringUpdate("0");
  node->LoadFromFile(folder_ + "saved.lua");
  EXPECT_EQ(node->GetObj("name")->stringValue(), "pilot \"one\"]]\n\x1b");
  EXPECT_EQ(node->GetObj("count")->stringValue(), "7");
}

// The earlier builds saved compiled chunks; those of their plain form read
// to what Lua's own loader makes of them, every other is refused.
TEST_F(DataFiles, CompiledSavesOfTheEarlierBuildsReadAsLuaReadsThem) {
  std::string manyKeys = "exec_table = {";
  // 300 keys with 300 different values make more than the 256 constants a Lua 5.1 instruction can
  // name directly, so the chunk also needs the longer form that loads them separately.
  for (int i = 0; i < 300; ++i) manyKeys += "[\"k" + std::to_string(i) + "\"] = " + std::to_string(i - 150) + ".5, ";
  manyKeys += "1, 2, 'three', true, false, {nested = {deeper = 'x'}}}\nother = 'y'";
  std::vector<std::string> files{Write("many.lua", Compiled(manyKeys))};
  const std::string fixture = vesk_test::SourceDir() + "/tests/game/fixtures/previous_build_save/";
  for (const char* name : {"info.lua", "player.lua", "pship.lua", "items.lua"}) files.push_back(fixture + name);
  for (const std::string& file : files) {
    std::string chunk;
    ASSERT_TRUE(platform::ReadWholeFile(file, chunk));
    // The escape byte marks a compiled chunk; a text file here would not test this reader.
    ASSERT_EQ(chunk[0], '\x1b') << file;
    ASSERT_EQ(luaL_loadbuffer(L(), chunk.data(), chunk.size(), "=trusted"), 0);
    lua_newtable(L());
    // One reference gives the table its global name and the other becomes the chunk's environment,
    // so what the chunk assigns lands in that table and not among the game's globals.
    lua_pushvalue(L(), -1);
    lua_setglobal(L(), "trusted");
    lua_setfenv(L(), -2);
    ASSERT_EQ(lua_pcall(L(), 0, 0, 0), 0) << file;
    const std::string byLua = Get("dataDumpText(trusted)");
    // Keeps the comparison from passing on two empty or nearly empty dumps.
    EXPECT_GT(byLua.size(), 100u) << file;
    EXPECT_EQ(ReadDump(file), byLua) << file;
    // These files carry no saveFormat and count as format 1.
    EXPECT_EQ(DataFileFormat(file), 1) << file;
  }
  // Cut anywhere, a compiled save is refused.
  std::string chunk;
  platform::ReadWholeFile(fixture + "player.lua", chunk);
  // The cuts fall inside the header, right after its 12 bytes, in the middle, and one byte before
  // the end.
  for (size_t size : {size_t(5), size_t(12), chunk.size() / 2, chunk.size() - 1})
    EXPECT_TRUE(ReadDump(Write("cut.lua", chunk.substr(0, size))).starts_with("refused: ")) << size;
}

}  // namespace
