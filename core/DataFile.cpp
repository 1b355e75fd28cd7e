/*
 * Turns a saved-data file into a Lua table of the globals it assigns, keeping those assignments
 * out of the game's own globals. PushDataFile reads the whole file and picks a path by its first
 * byte: text is run by Lua in an empty environment under DataRunScope's limits, while a compiled
 * chunk is parsed and interpreted by CompiledReader. On success both leave the table on the
 * caller's stack, where checkGlobals walks it for anything but plain nested data. The query
 * functions read a field from that table and pop it, reading the file afresh on each call; they
 * need gLuaMachine to exist.
 */
#include "core/DataFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <lua.hpp>
#include <vector>

#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/ScriptFunctions.h"
#include "core/ge_global.h"
#include "platform/PL_Files.h"

namespace {

// A saved table of a thousand items takes a few hundred thousand
// instructions; a loop reaches this in a fraction of a second.
constexpr int kInstructionLimit = 2'000'000;
// Memory a file may take beyond four times its own size.
constexpr size_t kMemoryLimit = 64u << 20;
// The tree's own depth, and the few tables a node's values nest in.
constexpr int kDepthLimit = kMaxTreeDepth + 8;

// The budget of one run, which the allocator reaches through its data pointer. `grown` is the net
// growth charged so far and never passes `limit`, so the unsigned subtraction in limitedAlloc
// cannot wrap.
struct AllocLimit {
  lua_Alloc original = nullptr;
  void* data = nullptr;
  size_t grown = 0;
  size_t limit = 0;
};

// Charges only growth and hands permitted requests on to the state's own allocator: enlarging a
// block from 100 to 160 bytes costs 60.
void* limitedAlloc(void* data, void* block, size_t oldSize, size_t newSize) {
  auto* limit = static_cast<AllocLimit*>(data);
  if (newSize > oldSize) {
    if (newSize - oldSize > limit->limit - limit->grown) return nullptr;  // Lua reports "not enough memory"
    limit->grown += newSize - oldSize;
  } else {
    // Blocks older than the run may be freed during it though they were never charged, so the
    // refund stops at zero instead of wrapping.
    limit->grown -= std::min(limit->grown, oldSize - newSize);
  }
  return limit->original(limit->data, block, oldSize, newSize);
}

// Lua calls this when the instruction count is reached; the error unwinds the chunk to the
// lua_pcall in readText, which turns it into a failure.
void stopLongRun(lua_State* state, lua_Debug*) {
  luaL_error(state, "runs too long (an endless loop?)");
}

// While it stands, the state runs a file's chunk with no string methods,
// a count hook and the memory limit; everything goes back as it was after.
class DataRunScope {
 public:
  DataRunScope(lua_State* state, size_t fileSize) : state_(state) {
    hook_ = lua_gethook(state);
    hookMask_ = lua_gethookmask(state);
    hookCount_ = lua_gethookcount(state);
    lua_sethook(state, stopLongRun, LUA_MASKCOUNT, kInstructionLimit);
    lua_pushliteral(state, "");
    // All strings share one metatable, so one string is enough to take it from them all. Left in
    // place, it would let a chunk without globals still reach library functions as methods of a
    // text, and the count hook does not see time spent inside a C function.
    if (lua_getmetatable(state, -1)) {
      stringMeta_ = luaL_ref(state, LUA_REGISTRYINDEX);
      lua_pushnil(state);
      lua_setmetatable(state, -2);
    }
    lua_pop(state, 1);
    // The allocator is swapped last, so the set-up above is not charged. From here the state holds
    // the address of limit_, so this object must outlive the run. A file of 1 MiB gets 64 + 4 = 68
    // MiB.
    limit_.original = lua_getallocf(state, &limit_.data);
    limit_.limit = kMemoryLimit + 4 * fileSize;
    lua_setallocf(state, limitedAlloc, &limit_);
  }
  ~DataRunScope() {
    // The original allocator comes back first, so the pushes below cannot fail on a budget the
    // file has used up.
    lua_setallocf(state_, limit_.original, limit_.data);
    if (stringMeta_ != LUA_NOREF) {
      lua_pushliteral(state_, "");
      lua_rawgeti(state_, LUA_REGISTRYINDEX, stringMeta_);
      lua_setmetatable(state_, -2);
      lua_pop(state_, 1);
      luaL_unref(state_, LUA_REGISTRYINDEX, stringMeta_);
    }
    lua_sethook(state_, hook_, hookMask_, hookCount_);
  }
  // A copy would put the state back twice and release the same registry reference twice.
  DataRunScope(const DataRunScope&) = delete;
  DataRunScope& operator=(const DataRunScope&) = delete;

 private:
  lua_State* state_;
  lua_Hook hook_;
  int hookMask_;
  int hookCount_;
  int stringMeta_ = LUA_NOREF;
  AllocLimit limit_;
};

// Saved data is a tree of tables holding texts, numbers and Booleans under
// text and number keys; anything else (a function, a table met twice) is no
// save the game wrote.
bool plainData(lua_State* state, int index, int depth, std::string& failure) {
  // A level uses up to four slots: key, value, and a copy of the table with its mark. The depth
  // limit also bounds the C++ recursion.
  if (depth > kDepthLimit || !lua_checkstack(state, 4)) {
    failure = "its tables nest too deep";
    return false;
  }
  lua_pushnil(state);
  while (lua_next(state, index) != 0) {
    // Only types are looked at, with no conversion: lua_tostring on a number key would change it
    // in place and confuse lua_next.
    const int keyType = lua_type(state, -2);
    const int valueType = lua_type(state, -1);
    if (keyType != LUA_TSTRING && keyType != LUA_TNUMBER) {
      failure = std::string("a key is a ") + lua_typename(state, keyType);
      lua_pop(state, 2);
      return false;
    }
    if (valueType == LUA_TTABLE) {
      // The set of tables met so far sits at stack index 1 of this walk.
      lua_pushvalue(state, -1);
      lua_rawget(state, 1);
      const bool metBefore = !lua_isnil(state, -1);
      lua_pop(state, 1);
      // Tables stay in the set after their own walk, so siblings sharing one table, as in {a = t,
      // b = t}, are refused as well as cycles.
      if (metBefore) {
        failure = "a table is held twice";
        lua_pop(state, 2);
        return false;
      }
      lua_pushvalue(state, -1);
      lua_pushboolean(state, 1);
      lua_rawset(state, 1);
      if (!plainData(state, lua_gettop(state), depth + 1, failure)) {
        lua_pop(state, 2);
        return false;
      }
    } else if (valueType != LUA_TSTRING && valueType != LUA_TNUMBER && valueType != LUA_TBOOLEAN) {
      failure = std::string("a value is a ") + lua_typename(state, valueType);
      lua_pop(state, 2);
      return false;
    }
    // Only the value goes; lua_next needs the key left on the stack to find the next pair.
    lua_pop(state, 1);
  }
  return true;
}

// Checks the table of globals on top of the stack.
bool checkGlobals(lua_State* state, std::string& failure) {
  const int globals = lua_gettop(state);
  lua_newthread(state);  // a fresh stack, so the walk's set sits at index 1
  lua_State* walk = lua_tothread(state, -1);
  lua_newtable(walk);
  lua_pushvalue(state, globals);
  // Both threads belong to one Lua state, so the table itself moves across, not a copy, and lands
  // at index 2 above the set.
  lua_xmove(state, walk, 1);
  const bool plain = plainData(walk, 2, 0, failure);
  lua_pop(state, 1);
  return plain;
}

// The chunk's environment is a new empty table, so its global assignments land there; on success
// that table is what stays on the stack.
bool readText(lua_State* state, const std::string& text, std::string& failure) {
  const int top = lua_gettop(state);
  int status = 0;
  {
    // The inner block ends the scope before the outcome is looked at, so hook, string metatable
    // and allocator are already back by then.
    DataRunScope scope(state, text.size());
    // The "=" makes Lua use the chunk name as it stands, so messages begin "line:60:", which is
    // reworded below.
    status = luaL_loadbuffer(state, text.data(), text.size(), "=line");
    if (status == 0) {
      lua_newtable(state);
      lua_pushvalue(state, -1);
      lua_setfenv(state, -3);
      // Puts the table under the chunk; lua_pcall then consumes the chunk and leaves the table.
      lua_insert(state, -2);
      status = lua_pcall(state, 0, 0, 0);
    }
  }
  if (status != 0) {
    const char* message = lua_tostring(state, -1);
    failure = status == LUA_ERRMEM ? std::string("it takes too much memory") : std::string(message ? message : "");
    if (failure.starts_with("line:")) failure[4] = ' ';  // "line 60: unexpected symbol near '<eof>'"
    lua_settop(state, top);
    return false;
  }
  return true;
}

// The compiled chunks of the earlier builds: "exec_table = { ... }" as
// Lua 5.1 dumps it on this machine. Read field by field with every size
// checked against what is left, and run by this reader, never by Lua's.
class CompiledReader {
 public:
  // Keeps a reference to the text, which must outlive the reader.
  CompiledReader(lua_State* state, const std::string& text) : state_(state), text_(text) {}

  bool Read(std::string& failure) {
    // Later fields are copied raw in this machine's layout, so the header must match byte for
    // byte, the width of size_t included.
    static const unsigned char kHeader[] = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, sizeof(size_t), 4, 8, 0};
    if (text_.size() < sizeof(kHeader) || std::memcmp(text_.data(), kHeader, sizeof(kHeader)) != 0)
      return fail(failure, "compiled Lua of another kind");
    position_ = sizeof(kHeader);
    std::string source;
    bool none = false;
    int32_t lines[2];
    uint8_t sizes[4];
    if (!readString(source, none) || !readInt(lines[0]) || !readInt(lines[1]) || !readBytes(sizes, 4))
      return fail(failure, "compiled Lua cut short");
    // The fourth byte is the chunk's register count, against which register numbers are checked
    // while it runs.
    maxStack_ = sizes[3];
    int32_t count = 0;
    // An instruction takes four bytes, so with 40 bytes left a count of 11 is refused before
    // memory is set aside for it.
    if (!readInt(count) || count < 0 || size_t(count) > left() / 4) return fail(failure, "compiled Lua cut short");
    code_.resize(size_t(count));
    for (uint32_t& instruction : code_)
      if (!readBytes(&instruction, 4)) return fail(failure, "compiled Lua cut short");
    if (!readConstants()) return fail(failure, "compiled Lua cut short or of another kind");
    if (!readInt(count) || count != 0) return fail(failure, "compiled Lua that holds functions");
    if (!skipDebug() || position_ != text_.size()) return fail(failure, "compiled Lua cut short or with more after it");
    return run(failure);
  }

 private:
  struct Constant {
    int type = LUA_TNIL;
    bool boolean = false;
    double number = 0;
    std::string text;
  };

  size_t left() const { return text_.size() - position_; }
  static bool fail(std::string& failure, const char* why) {
    failure = why;
    return false;
  }
  bool readBytes(void* into, size_t size) {
    if (size > left()) return false;
    std::memcpy(into, text_.data() + position_, size);
    position_ += size;
    return true;
  }
  bool readInt(int32_t& value) { return readBytes(&value, 4); }
  // The stored size counts the closing zero: "exec_table" has size 11, gives 10 characters and
  // moves on by 11. Size 0 means no string and returns early, so `size - 1` cannot wrap.
  bool readString(std::string& value, bool& none) {
    size_t size = 0;
    if (!readBytes(&size, sizeof(size))) return false;
    none = size == 0;
    if (none) return true;
    if (size > left()) return false;
    value.assign(text_.data() + position_, size - 1);  // the dump keeps the closing zero
    position_ += size;
    return true;
  }
  bool readConstants() {
    int32_t count = 0;
    // A constant takes at least its type byte, so a count above the bytes left cannot be true.
    if (!readInt(count) || count < 0 || size_t(count) > left()) return false;
    constants_.resize(size_t(count));
    for (Constant& constant : constants_) {
      uint8_t type = 0;
      if (!readBytes(&type, 1)) return false;
      constant.type = type;
      if (type == LUA_TBOOLEAN) {
        uint8_t value = 0;
        if (!readBytes(&value, 1)) return false;
        constant.boolean = value != 0;
      } else if (type == LUA_TNUMBER) {
        if (!readBytes(&constant.number, 8)) return false;
      } else if (type == LUA_TSTRING) {
        bool none = false;
        if (!readString(constant.text, none) || none) return false;
      } else if (type != LUA_TNIL) {
        return false;
      }
    }
    return true;
  }
  // Nothing here is kept, but it must be stepped through to show that the dump ends exactly where
  // the file does.
  bool skipDebug() {
    int32_t count = 0;
    if (!readInt(count) || count < 0 || size_t(count) > left() / 4) return false;
    position_ += size_t(count) * 4;  // line of each instruction
    if (!readInt(count) || count < 0 || size_t(count) > left()) return false;
    for (int32_t local = 0; local < count; ++local) {
      std::string name;
      bool none = false;
      int32_t range[2];
      if (!readString(name, none) || !readInt(range[0]) || !readInt(range[1])) return false;
    }
    if (!readInt(count) || count < 0 || size_t(count) > left()) return false;
    for (int32_t upvalue = 0; upvalue < count; ++upvalue) {
      std::string name;
      bool none = false;
      if (!readString(name, none)) return false;
    }
    return true;
  }

  // Lua 5.1's instruction fields.
  static uint32_t opcode(uint32_t i) { return i & 0x3F; }
  static uint32_t fieldA(uint32_t i) { return (i >> 6) & 0xFF; }
  static uint32_t fieldC(uint32_t i) { return (i >> 14) & 0x1FF; }
  static uint32_t fieldB(uint32_t i) { return (i >> 23) & 0x1FF; }
  // Covers the same 18 bits as C and B together: 0x4001 is opcode 1 with A = 0 and Bx = 1.
  static uint32_t fieldBx(uint32_t i) { return i >> 14; }
  // The only instructions run accepts; a table constructor needs no calls, jumps or arithmetic.
  enum : uint32_t { kMove = 0, kLoadK = 1, kLoadBool = 2, kLoadNil = 3, kSetGlobal = 7, kSetTable = 9 };
  enum : uint32_t { kNewTable = 10, kReturn = 30, kSetList = 34 };
  static constexpr uint32_t kConstantBit = 0x100;
  static constexpr int kFieldsPerFlush = 50;

  bool pushConstant(uint32_t index) {
    if (index >= constants_.size()) return false;
    const Constant& constant = constants_[index];
    if (constant.type == LUA_TBOOLEAN)
      lua_pushboolean(state_, constant.boolean);
    else if (constant.type == LUA_TNUMBER)
      lua_pushnumber(state_, constant.number);
    else if (constant.type == LUA_TSTRING)
      lua_pushlstring(state_, constant.text.data(), constant.text.size());
    else
      lua_pushnil(state_);
    return true;
  }
  // Registers live in a Lua table, which keeps their values from being collected; one not yet
  // written reads as nil.
  bool pushRegister(uint32_t index) {
    if (index >= maxStack_) return false;
    lua_rawgeti(state_, registers_, int(index));
    return true;
  }
  // The high bit picks the constants: 0x103 is constant 3, while 3 is register 3.
  bool pushRK(uint32_t field) { return (field & kConstantBit) ? pushConstant(field & 0xFF) : pushRegister(field); }
  bool setRegister(uint32_t index) {  // from the top of the stack
    if (index >= maxStack_) {
      lua_pop(state_, 1);
      return false;
    }
    lua_rawseti(state_, registers_, int(index));
    return true;
  }
  // t[key] = value for the three values on top of the stack; keys as the
  // text does them (no nil, no NaN).
  bool setField() {
    // lua_rawset would raise a Lua error on such a key; the test turns that into an ordinary
    // refusal. NaN is the one number unequal to itself.
    if (!lua_istable(state_, -3) || lua_isnil(state_, -2) ||
        (lua_type(state_, -2) == LUA_TNUMBER && lua_tonumber(state_, -2) != lua_tonumber(state_, -2))) {
      lua_pop(state_, 3);
      return false;
    }
    lua_rawset(state_, -3);
    lua_pop(state_, 1);
    return true;
  }

  // With no jumps accepted, the code is passed through once from front to back, so it needs no
  // instruction limit.
  bool run(std::string& failure) {
    if (!lua_checkstack(state_, 8)) return fail(failure, "no room to read it");
    lua_newtable(state_);  // the globals the chunk assigns
    globals_ = lua_gettop(state_);
    lua_newtable(state_);
    registers_ = lua_gettop(state_);
    bool returned = false;
    for (size_t pc = 0; pc < code_.size() && !returned; ++pc) {
      const uint32_t i = code_[pc];
      const uint32_t a = fieldA(i), b = fieldB(i), c = fieldC(i);
      bool done = false;
      switch (opcode(i)) {
        case kMove:
          done = pushRegister(b) && setRegister(a);
          break;
        case kLoadK:
          done = pushConstant(fieldBx(i)) && setRegister(a);
          break;
        case kLoadBool:
          lua_pushboolean(state_, b != 0);
          // A nonzero C would skip the next instruction, which is a jump and therefore refused.
          done = c == 0 && setRegister(a);
          break;
        case kLoadNil:
          done = b < maxStack_;
          for (uint32_t r = a; done && r <= b; ++r) {
            lua_pushnil(state_);
            done = setRegister(r);
          }
          break;
        case kSetGlobal:
          done = fieldBx(i) < constants_.size() && constants_[fieldBx(i)].type == LUA_TSTRING;
          if (done) {
            lua_pushvalue(state_, globals_);
            pushConstant(fieldBx(i));
            done = pushRegister(a) && setField();
          }
          break;
        case kSetTable:
          done = pushRegister(a) && pushRK(b) && pushRK(c) && setField();
          break;
        case kNewTable:
          lua_newtable(state_);
          done = setRegister(a);
          break;
        case kSetList: {
          uint32_t block = c;
          // C = 0 means the block number fills the next code word; stepping pc past it keeps it
          // from being run as an instruction.
          if (block == 0 && pc + 1 < code_.size()) block = code_[++pc];
          done = b > 0 && block > 0 && a + b < maxStack_;
          for (uint32_t item = 1; done && item <= b; ++item) {
            pushRegister(a);
            // Blocks hold 50 items and count from 1, so item 3 of block 2 gets key 53.
            lua_pushnumber(state_, double((block - 1) * kFieldsPerFlush + item));
            done = pushRegister(a + item) && setField();
          }
          break;
        }
        case kReturn:
          // A return counts only as the last instruction, so no code can follow it.
          done = returned = pc + 1 == code_.size();
          break;
        default:
          break;
      }
      if (!done) {
        // A refused step may leave operands behind; this drops them along with both tables.
        lua_settop(state_, globals_ - 1);
        failure = "compiled Lua that is not plain saved data (instruction " + std::to_string(pc + 1) + ")";
        return false;
      }
    }
    lua_settop(state_, globals_);
    if (!returned) return fail(failure, "compiled Lua without its end");
    return true;
  }

  lua_State* state_;
  const std::string& text_;
  size_t position_ = 0;
  uint32_t maxStack_ = 0;
  std::vector<uint32_t> code_;
  std::vector<Constant> constants_;
  int globals_ = 0;
  int registers_ = 0;
};

}  // namespace

bool PushDataFile(lua_State* state, const std::string& file, std::string& failure) {
  std::string text;
  if (!platform::FileExists(file) || !platform::ReadWholeFile(file, text)) {
    failure = "the file is missing or unreadable";
    return false;
  }
  const int top = lua_gettop(state);
  bool read = false;
  // Lua 5.1's loader takes compiled chunks too, so they must be told apart here, before readText.
  // An empty file goes on as text and yields an empty table.
  if (!text.empty() && text[0] == '\x1B') {
    CompiledReader reader(state, text);
    read = reader.Read(failure);
    if (!read) failure = "refused: " + failure;
  } else {
    read = readText(state, text, failure);
  }
  if (read && !checkGlobals(state, failure)) {
    lua_settop(state, top);
    return false;
  }
  return read;
}

std::string DataFileFault(const std::string& file, bool mayBeMissing) {
  if (!platform::FileExists(file)) return mayBeMissing ? std::string() : std::string("the file is missing");
  lua_State* state = gLuaMachine->State();
  std::string failure;
  if (!PushDataFile(state, file, failure)) return failure;
  lua_getfield(state, -1, "exec_table");
  const bool table = lua_istable(state, -1);
  // Takes off both the field and the table of globals.
  lua_pop(state, 2);
  return table ? std::string() : std::string("it holds no saved table");
}

int DataFileFormat(const std::string& file) {
  lua_State* state = gLuaMachine->State();
  std::string failure;
  if (!PushDataFile(state, file, failure)) return 0;
  lua_getfield(state, -1, "saveFormat");
  // lua_isnumber also accepts a text that reads as a number, so "2" gives 2; fractions are cut
  // off.
  const int format = lua_isnumber(state, -1) ? int(lua_tonumber(state, -1)) : 1;
  lua_pop(state, 2);
  return format;
}

bool DataFileHolds(const std::string& file, const std::string& key) {
  lua_State* state = gLuaMachine->State();
  std::string failure;
  if (!PushDataFile(state, file, failure)) return false;
  lua_getfield(state, -1, "exec_table");
  bool holds = false;
  if (lua_istable(state, -1)) {
    lua_getfield(state, -1, key.c_str());
    // Only nil counts as absent, so a key holding false is held.
    holds = !lua_isnil(state, -1);
    lua_pop(state, 1);
  }
  lua_pop(state, 2);
  return holds;
}

std::string SetDataFileAside(const std::string& file) {
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::string aside = file + ".damaged" + (attempt > 1 ? std::to_string(attempt) : std::string());
    if (platform::FileExists(aside)) continue;
    // A failed rename ends the search; further names are tried only while the name is taken.
    return platform::RenameFile(file, aside) ? aside : std::string();
  }
  return std::string();
}

void ReportDamagedDataFile(const std::string& file, const std::string& fault) {
  // Moved first, so that the report can name where the file went.
  const std::string aside = SetDataFileAside(file);
  ReportError(file + " is damaged: " + fault + "; " +
                  (aside.empty() ? std::string("it could not be set aside") : "it is set aside as " + aside) +
                  ", and the game goes on with defaults",
              "");
}

int engine_ReadDataFile(lua_State* state) {
  std::string failure;
  if (PushDataFile(state, ScriptArgText(state, 1), failure)) return 1;
  // Lua takes the topmost values as results, so nil goes first and the reason second.
  lua_pushnil(state);
  lua_pushlstring(state, failure.data(), failure.size());
  return 2;
}
