/*
 * Translates Direct3D pixel-shader assembly into a GLSL function, vec4 d3d_PixelShader(). The
 * first non-blank line picks the version, whose register counts and instruction set bound the
 * rest; each later line is split, parsed into operands and turned into statements. Results go into
 * fresh temporaries first and reach their registers through a queue, so instructions issued
 * together read the old values. Faults are collected rather than ending the run, except for a bad
 * version line. Declarations and constants are put in front at the end, once it is known which
 * registers were used.
 */
#include "platform/d3d9/D3DX_ShaderAsm.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

namespace d3dx {
namespace {

// Versions as bits, so an instruction can name where it exists.
enum VersionBit : unsigned { V11 = 1, V12 = 2, V13 = 4, V14 = 8, V20 = 16 };
// These groups serve the instruction table and the register rules alike: in 1.1 to 1.3 the t
// registers are variables that instructions write, from 1.4 on they are read-only coordinates.
constexpr unsigned kPs1Early = V11 | V12 | V13;
constexpr unsigned kPs12Up = V12 | V13;
constexpr unsigned kAllPs1 = kPs1Early | V14;
constexpr unsigned kEvery = kAllPs1 | V20;

// The device binds textures to eight stages.
constexpr int kSamplerCount = static_cast<int>(kD3DMaxTextureStages);

// For instructions found in the table, the kind decides the checks as well as the output: only
// arithmetic ones may be co-issued, and only arithmetic and dcl ones may carry "_" modifiers.
enum class Kind {
  Arithmetic,  // computes a vec4 from its sources and writes the destination
  Def,
  Dcl,
  Phase,
  Nop,
  Texture,  // sampling, texture-coordinate and kill instructions
};

struct OpInfo {
  const char* name;
  int operands;  // destination included
  unsigned versions;
  Kind kind;
};

// Lookup is by exact name once the modifiers are cut off, and the operand count must match
// exactly. The texld here is the two-operand form of 1.4; the three-operand form of 2.0, with
// texldp and texldb, is handled before this table is searched.
const OpInfo kOps[] = {
    {"mov", 2, kEvery, Kind::Arithmetic},
    {"add", 3, kEvery, Kind::Arithmetic},
    {"sub", 3, kEvery, Kind::Arithmetic},
    {"mul", 3, kEvery, Kind::Arithmetic},
    {"mad", 4, kEvery, Kind::Arithmetic},
    {"lrp", 4, kEvery, Kind::Arithmetic},
    {"dp3", 3, kEvery, Kind::Arithmetic},
    {"dp4", 3, kPs12Up | V14 | V20, Kind::Arithmetic},
    {"cnd", 4, kAllPs1, Kind::Arithmetic},
    {"cmp", 4, kPs12Up | V14 | V20, Kind::Arithmetic},
    {"min", 3, V20, Kind::Arithmetic},
    {"max", 3, V20, Kind::Arithmetic},
    {"rcp", 2, V20, Kind::Arithmetic},
    {"rsq", 2, V20, Kind::Arithmetic},
    {"exp", 2, V20, Kind::Arithmetic},
    {"log", 2, V20, Kind::Arithmetic},
    {"pow", 3, V20, Kind::Arithmetic},
    {"abs", 2, V20, Kind::Arithmetic},
    {"frc", 2, V20, Kind::Arithmetic},
    {"nrm", 2, V20, Kind::Arithmetic},
    {"crs", 3, V20, Kind::Arithmetic},
    {"sincos", 4, V20, Kind::Arithmetic},
    {"dp2add", 4, V20, Kind::Arithmetic},
    {"m4x4", 3, V20, Kind::Arithmetic},
    {"m4x3", 3, V20, Kind::Arithmetic},
    {"m3x4", 3, V20, Kind::Arithmetic},
    {"m3x3", 3, V20, Kind::Arithmetic},
    {"m3x2", 3, V20, Kind::Arithmetic},
    {"def", 5, kEvery, Kind::Def},
    {"dcl", 1, V20, Kind::Dcl},
    {"phase", 0, V14, Kind::Phase},
    {"nop", 0, kEvery, Kind::Nop},
    {"tex", 1, kPs1Early, Kind::Texture},
    {"texcoord", 1, kPs1Early, Kind::Texture},
    {"texkill", 1, kEvery, Kind::Texture},
    {"texreg2ar", 2, kPs1Early, Kind::Texture},
    {"texreg2gb", 2, kPs1Early, Kind::Texture},
    {"texreg2rgb", 2, kPs12Up, Kind::Texture},
    {"texdp3", 2, kPs12Up, Kind::Texture},
    {"texdp3tex", 2, kPs12Up, Kind::Texture},
    {"texm3x2pad", 2, kPs1Early, Kind::Texture},
    {"texm3x2tex", 2, kPs1Early, Kind::Texture},
    {"texm3x3pad", 2, kPs1Early, Kind::Texture},
    {"texm3x3tex", 2, kPs1Early, Kind::Texture},
    {"texm3x3", 2, kPs12Up, Kind::Texture},
    {"texld", 2, V14, Kind::Texture},
    {"texcrd", 2, V14, Kind::Texture},
};

// Instructions that exist in Direct3D but need device features this layer lacks
// (bump-environment matrices, cube-map reflection, depth output).
const char* const kRefused[] = {"texbem",   "texbeml", "texm3x3spec", "texm3x3vspec", "texm3x2depth",
                                "texdepth", "bem",     "defi",        "defb"};

// One parsed register reference. The defaults describe a plain register, so parsing touches only
// what the text names: "-c3.x" sets negate, file "c", index 3 and swizzle "xxxx".
struct Operand {
  std::string file;  // "r", "t", "v", "c", "s", "oc"
  int index = 0;
  std::string swizzle = "xyzw";  // four components, sources
  std::string mask = "xyzw";     // written components, destinations
  bool negate = false, invert = false, absolute = false;
  enum Modifier { None, Bias, Bx2, X2 } modifier = None;
  char divide = 0;  // 'z' or 'w' for texture-coordinate division
  // Tells "r0" from "r0.xyzw", which have the same swizzle. Scalar sources need a selector, while
  // matrix registers and def targets must not have one.
  bool hasSelector = false;
};

// The cast to unsigned char matters: tolower is undefined for negative values, which bytes above
// 127 become where char is signed.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Carriage returns count as blank, so lines ending in CR LF parse like others. Text made of blanks
// gives an empty string, which Run uses to skip lines.
std::string trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end - begin + 1);
}

// Comments ("//", ";" and "/* */") become spaces; line breaks stay so line numbers hold.
std::string stripComments(const std::string& source) {
  std::string out;
  out.reserve(source.size());
  for (size_t i = 0; i < source.size(); ++i) {
    if (source.compare(i, 2, "/*") == 0) {
      size_t end = source.find("*/", i + 2);
      // An unclosed block comment runs to the end of the text. The index is then set one short of
      // the stop, because the loop's own increment takes the last step.
      size_t stop = end == std::string::npos ? source.size() : end + 2;
      for (size_t k = i; k < stop; ++k) out += source[k] == '\n' ? '\n' : ' ';
      i = stop - 1;
    } else if (source.compare(i, 2, "//") == 0 || source[i] == ';') {
      while (i < source.size() && source[i] != '\n') ++i;
      // The scan stopped on the line break, which the loop is about to step over, so it is put
      // back here.
      if (i < source.size()) out += '\n';
    } else {
      out += source[i];
    }
  }
  return out;
}

// Writes the shortest text that reads back as the same float, whatever the locale. The value 2
// would come out as "2", an integer in GLSL, so it becomes "2.0"; text with a point or an
// exponent, such as "1e-05", stays as it is.
std::string floatText(float value) {
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  std::string text(buffer, result.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

// Holds the state of one program. Run needs a fresh object each time, since nothing resets the
// counters, register sets or body.
class Assembler {
 public:
  bool Run(const std::string& source, AssembledPixelShader& out, std::string& messages);

 private:
  struct Line {
    int number;
    std::string text;
  };

  // Records the fault and returns, so one run can report several lines. A single call is enough to
  // make Run return false, whatever was emitted.
  void fail(const std::string& text) {
    messages_ += "line " + std::to_string(line_) + ": " + text + "\n";
    failed_ = true;
  }
  bool has(unsigned versions) const { return (versions & version_) != 0; }
  bool ps1() const { return version_ != V20; }

  bool parseVersion(const std::string& text);
  void instruction(const std::string& text);
  bool parseOperand(const std::string& text, bool destination, Operand& operand);
  bool checkRegister(const Operand& operand, bool destination);

  std::string read(const Operand& operand);
  std::string source(const Operand& operand);
  std::string scalar(const Operand& operand);
  std::string registerName(const Operand& operand) const;
  void write(const Operand& destination, const std::string& value);
  void flushWrites();
  std::string newValue(const std::string& expression);

  void arithmetic(const std::string& op, const std::vector<std::string>& modifiers, std::vector<Operand>& operands);
  void def(const std::vector<std::string>& parts);
  void dcl(const std::vector<std::string>& modifiers, const Operand& operand);
  void texture(const std::string& op, std::vector<Operand>& operands);
  std::string textureCoordinates(int stage) { return "gl_TexCoord[" + std::to_string(stage) + "]"; }
  std::string sample(int stage, const std::string& coordinates);

  unsigned version_ = 0;
  int major_ = 0, minor_ = 0;
  int temps_ = 0, textures_ = 0, constants_ = 0;
  int line_ = 0;
  bool failed_ = false;
  std::string messages_;
  std::ostringstream body_;
  std::vector<std::string> pendingWrites_;  // of the current co-issued group
  // One counter numbers both the v_ and the p_ temporaries, so each name is used once.
  int values_ = 0;
  // Grows on reads as well as writes, unlike written_, which grows on writes alone.
  std::set<std::string> declared_;  // register names the function must declare
  // Indexed by register number; an empty entry means that no def named the register, and it then
  // reads as zero.
  std::vector<std::string> constantValues_;
  // Tracked by whole register: a write to r0.x marks all of r0, and components not yet written
  // read as 0.0 because the declarations start at zero.
  std::set<std::string> written_;  // registers written so far
  std::vector<std::string> pads_;  // dot products of texm3x2pad / texm3x3pad
  bool phaseSeen_ = false;
};

// Must succeed before any other line is parsed: it sets the version bit and the register limits
// that the later checks use, and sizes the table that def writes into. Underscores turn into
// points first, so "ps_2_0" matches "ps.2.0".
bool Assembler::parseVersion(const std::string& text) {
  std::string version = lower(trim(text));
  std::replace(version.begin(), version.end(), '_', '.');
  if (version.rfind("vs.", 0) == 0) {
    fail("vertex shaders are not supported; only pixel shaders are");
    return false;
  }
  // The counts are exclusive limits: for ps.1.4, 6 temps mean r0 to r5 and 8 constants mean c0 to
  // c7.
  const struct {
    const char* text;
    unsigned bit;
    int major, minor, temps, textures, constants;
  } kVersions[] = {
      {"ps.1.1", V11, 1, 1, 2, 4, 8}, {"ps.1.2", V12, 1, 2, 2, 4, 8},   {"ps.1.3", V13, 1, 3, 2, 4, 8},
      {"ps.1.4", V14, 1, 4, 6, 6, 8}, {"ps.2.0", V20, 2, 0, 12, 8, 32},
  };
  for (const auto& entry : kVersions) {
    if (version == entry.text) {
      version_ = entry.bit;
      major_ = entry.major;
      minor_ = entry.minor;
      temps_ = entry.temps;
      textures_ = entry.textures;
      constants_ = entry.constants;
      constantValues_.assign(constants_, "");
      return true;
    }
  }
  fail("expected a pixel-shader version (ps.1.1, ps.1.2, ps.1.3, ps.1.4 or ps.2.0), found \"" + trim(text) + "\"");
  return false;
}

// Reads one operand from left to right: for sources a sign or "1-", then letters for the register
// file, digits for its number, and a run of "." and "_" suffixes. "1-r1_bx2.x" gives invert, file
// "r", index 1, modifier Bx2 and swizzle "xxxx". A destination takes a write mask only; a sign in
// front of it leaves no register name and fails.
bool Assembler::parseOperand(const std::string& raw, bool destination, Operand& operand) {
  std::string text;
  for (char c : lower(raw))
    if (!std::isspace(static_cast<unsigned char>(c))) text += c;
  size_t at = 0;
  if (!destination) {
    if (text.compare(at, 1, "-") == 0) {
      operand.negate = true;
      ++at;
    }
    if (text.compare(at, 2, "1-") == 0) {
      operand.invert = true;
      at += 2;
    }
  }
  size_t nameEnd = at;
  while (nameEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[nameEnd]))) ++nameEnd;
  size_t numberEnd = nameEnd;
  while (numberEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[numberEnd]))) ++numberEnd;
  operand.file = text.substr(at, nameEnd - at);
  const bool knownFile = operand.file == "r" || operand.file == "t" || operand.file == "v" || operand.file == "c" ||
                         operand.file == "s" || operand.file == "oc";
  // At most three digits get through, which keeps std::stoi in range; checkRegister applies the
  // version's real limit at the end.
  if (!knownFile || numberEnd == nameEnd || numberEnd - nameEnd > 3) {
    fail("unknown register \"" + raw + "\"");
    return false;
  }
  operand.index = std::stoi(text.substr(nameEnd, numberEnd - nameEnd));
  at = numberEnd;
  while (at < text.size()) {
    size_t next = text.find_first_of("._", at + 1);
    std::string part = text.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    if (text[at] == '.') {
      std::string components;
      for (char c : part) {
        const char* found = std::strchr("xyzwrgba", c);
        if (!found) {
          fail("bad component selector \"." + part + "\"");
          return false;
        }
        components += "xyzw"[(found - "xyzwrgba") % 4];
      }
      if (components.empty() || components.size() > 4) {
        fail("bad component selector \"." + part + "\"");
        return false;
      }
      if (destination) {
        // Rebuilding the mask in xyzw order and comparing catches wrong order and repeats at once:
        // "yx" rebuilds as "xy" and "xx" as "x".
        std::string ordered;
        for (char c : std::string("xyzw"))
          if (components.find(c) != std::string::npos) ordered += c;
        if (ordered != components) {
          fail("write mask \"." + part + "\" must name components once, in order");
          return false;
        }
        operand.mask = components;
      } else {
        while (components.size() < 4) components += components.back();
        // By now the last component named has filled the rest, so ".x" is "xxxx" and ".xy" is
        // "xyyy". The scalar check and the 1.4 texture rules compare against these padded forms.
        operand.swizzle = components;
        operand.hasSelector = true;
      }
    } else if (!destination && part == "bias") {
      operand.modifier = Operand::Bias;
    } else if (!destination && part == "bx2") {
      operand.modifier = Operand::Bx2;
    } else if (!destination && part == "x2" && version_ == V14) {
      operand.modifier = Operand::X2;
    } else if (!destination && part == "abs" && version_ == V20) {
      operand.absolute = true;
    } else if (!destination && (part == "dz" || part == "db") && version_ == V14) {
      operand.divide = 'z';
    } else if (!destination && (part == "dw" || part == "da") && version_ == V14) {
      operand.divide = 'w';
    } else {
      fail("unknown register modifier \"_" + part + "\" on \"" + raw + "\"");
      return false;
    }
    at = next == std::string::npos ? text.size() : next;
  }
  return checkRegister(operand, destination);
}

// A register file that the version lacks keeps the limit 0, so every index in it is refused. That
// is how s and oc exist in ps.2.0 only.
bool Assembler::checkRegister(const Operand& operand, bool destination) {
  int limit = 0;
  if (operand.file == "r")
    limit = temps_;
  else if (operand.file == "t")
    limit = textures_;
  else if (operand.file == "v")
    limit = 2;
  else if (operand.file == "c")
    limit = constants_;
  else if (operand.file == "s")
    limit = version_ == V20 ? kSamplerCount : 0;
  else if (operand.file == "oc")
    limit = version_ == V20 ? 1 : 0;
  if (operand.index >= limit) {
    fail("register " + operand.file + std::to_string(operand.index) + " does not exist in this version" +
         (operand.file == "oc" || operand.file == "s" ? " or is not supported" : ""));
    return false;
  }
  if (destination) {
    // Constants, colours and samplers are never destinations, and t registers are only in ps.1.1
    // to ps.1.3, where texture instructions store their results in them.
    bool writable = operand.file == "r" || operand.file == "oc" || (operand.file == "t" && version_ & kPs1Early);
    if (!writable) {
      fail("register " + operand.file + std::to_string(operand.index) + " cannot be written");
      return false;
    }
  }
  return true;
}

// The name serves both as the GLSL variable and as the key in declared_ and written_. Run looks up
// "c0", "r0" and "oC0" by the same spelling, so a change here has to be made there too.
std::string Assembler::registerName(const Operand& operand) const {
  return (operand.file == "oc" ? "oC" : operand.file) + std::to_string(operand.index);
}

// Gives the GLSL expression for a register and notes it for declaration when it is a local
// variable. Colours and, from 1.4 on, coordinates map to GLSL built-ins and need none. A fault
// returns a zero vector so that the caller can go on and find further ones. Constants need no
// earlier write, because Run gives them their value at the top of the function.
std::string Assembler::read(const Operand& operand) {
  std::string name = registerName(operand);
  if (operand.file == "v") return operand.index == 0 ? "gl_Color" : "gl_SecondaryColor";
  if (operand.file == "t" && !(version_ & kPs1Early)) return textureCoordinates(operand.index);
  if (operand.file == "s" || operand.file == "oc") {
    fail("register " + name + " cannot be read here");
    return "vec4(0.0)";
  }
  if (operand.file == "t" && !written_.count(name)) {
    fail("register " + name + " is read before an instruction writes it");
    return "vec4(0.0)";
  }
  if (operand.file == "r" && !written_.count(name)) {
    fail("register " + name + " is read before an instruction writes it");
    return "vec4(0.0)";
  }
  declared_.insert(name);
  return name;
}

// Wraps the register text from the inside out: swizzle, bias or scaling, abs, "1-", and the sign
// last. The parentheses keep each step whole when callers join the text with operators.
// "-r0_bx2.x" becomes "(-(2.0 * r0.xxxx - 1.0))", so 0.75 in r0.x gives -0.5.
std::string Assembler::source(const Operand& operand) {
  std::string value = read(operand);
  if (operand.swizzle != "xyzw") value += "." + operand.swizzle;
  switch (operand.modifier) {
    case Operand::Bias:
      value = "(" + value + " - 0.5)";
      break;
    case Operand::Bx2:
      value = "(2.0 * " + value + " - 1.0)";
      break;
    case Operand::X2:
      value = "(2.0 * " + value + ")";
      break;
    case Operand::None:
      break;
  }
  if (operand.absolute) value = "abs(" + value + ")";
  if (operand.invert) value = "(1.0 - " + value + ")";
  if (operand.negate) value = "(-" + value + ")";
  return value;
}

// The one component a scalar instruction reads: it must be selected by a replicate swizzle.
std::string Assembler::scalar(const Operand& operand) {
  const std::string& s = operand.swizzle;
  if (!operand.hasSelector || s[0] != s[1] || s[1] != s[2] || s[2] != s[3])
    fail("a scalar source needs a single component selector (.x, .y, .z or .w)");
  // In an accepted program all four components are equal here, so .x picks the selected one after
  // the modifiers are applied: r1.w becomes "(r1.wwww).x".
  return "(" + source(operand) + ").x";
}

// The temporary is emitted at once, while the assignment to the register waits in pendingWrites_.
// This split lets a co-issued partner still read the registers as they were.
std::string Assembler::newValue(const std::string& expression) {
  std::string name = "v_" + std::to_string(values_++);
  body_ << "  vec4 " << name << " = " << expression << ";\n";
  return name;
}

// Queues the assignment but marks the register as written straight away. The value must name a
// full vec4, because a partial mask is put on both sides: mask "xy" gives "r0.xy = v_3.xy;".
void Assembler::write(const Operand& destination, const std::string& value) {
  std::string name = registerName(destination);
  declared_.insert(name);
  written_.insert(name);
  if (destination.mask == "xyzw")
    pendingWrites_.push_back("  " + name + " = " + value + ";\n");
  else
    pendingWrites_.push_back("  " + name + "." + destination.mask + " = " + value + "." + destination.mask + ";\n");
}

// Ends a co-issued group. It has to run before the next separate instruction and once more after
// the last line, or the final writes would be absent from the body.
void Assembler::flushWrites() {
  for (const std::string& line : pendingWrites_) body_ << line;
  pendingWrites_.clear();
}

// The d3d_Sampler names are used but not declared in the generated text, so whatever compiles it
// has to supply them.
std::string Assembler::sample(int stage, const std::string& coordinates) {
  return "texture2D(d3d_Sampler" + std::to_string(stage) + ", " + coordinates + ")";
}

// Builds one GLSL expression from the source texts, stores it in a temporary, applies scale and
// clamping to that temporary and then queues the write. The texts count from 0, so s[0] belongs to
// operands[1]; scalar instructions go back to the operand itself to have its selector checked.
void Assembler::arithmetic(const std::string& op, const std::vector<std::string>& modifiers,
                           std::vector<Operand>& operands) {
  std::vector<std::string> s;
  const bool matrix = op.size() == 4 && op[0] == 'm' && op[2] == 'x';
  for (size_t i = 1; i < operands.size(); ++i) {
    // The matrix operand names only the first of several rows, which are read one by one further
    // down.
    if (matrix && i == 2) break;
    s.push_back(source(operands[i]));
  }
  // mix(a, b, f) gives a at f = 0 and b at f = 1, hence the reversed sources in lrp, cnd and cmp:
  // an lrp factor of 0.25 with s[1] = 1 and s[2] = 0 gives 0.25.
  std::string e;
  if (op == "mov")
    e = s[0];
  else if (op == "add")
    e = s[0] + " + " + s[1];
  else if (op == "sub")
    e = s[0] + " - " + s[1];
  else if (op == "mul")
    e = s[0] + " * " + s[1];
  else if (op == "mad")
    e = s[0] + " * " + s[1] + " + " + s[2];
  else if (op == "lrp")
    e = "mix(" + s[2] + ", " + s[1] + ", " + s[0] + ")";
  else if (op == "dp3")
    e = "vec4(dot((" + s[0] + ").xyz, (" + s[1] + ").xyz))";
  else if (op == "dp4")
    e = "vec4(dot(" + s[0] + ", " + s[1] + "))";
  else if (op == "cnd" && version_ != V14) {
    // Before 1.4 the condition is always one value: the alpha of r0.
    if (operands[1].file != "r" || operands[1].index != 0 || operands[1].swizzle != "wwww")
      fail("cnd needs r0.a as its condition in this version");
    // One test picks a side for the whole vector, while the 1.4 form decides each component by
    // itself. A condition of exactly 0.5 picks s[2] in both; in cmp a condition of exactly 0.0
    // picks s[1].
    e = "((" + s[0] + ").w > 0.5 ? " + s[1] + " : " + s[2] + ")";
  } else if (op == "cnd")
    e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThan(" + s[0] + ", vec4(0.5))))";
  else if (op == "cmp")
    e = "mix(" + s[2] + ", " + s[1] + ", vec4(greaterThanEqual(" + s[0] + ", vec4(0.0))))";
  else if (op == "min")
    e = "min(" + s[0] + ", " + s[1] + ")";
  else if (op == "max")
    e = "max(" + s[0] + ", " + s[1] + ")";
  else if (op == "rcp")
    e = "vec4(1.0 / " + scalar(operands[1]) + ")";
  else if (op == "rsq")
    e = "vec4(inversesqrt(abs(" + scalar(operands[1]) + ")))";
  else if (op == "exp")
    e = "vec4(exp2(" + scalar(operands[1]) + "))";
  else if (op == "log")
    e = "vec4(log2(abs(" + scalar(operands[1]) + ")))";
  else if (op == "pow")
    e = "vec4(pow(abs(" + scalar(operands[1]) + "), " + scalar(operands[2]) + "))";
  else if (op == "abs")
    e = "abs(" + s[0] + ")";
  else if (op == "frc")
    e = "fract(" + s[0] + ")";
  else if (op == "nrm")
    e = s[0] + " * inversesqrt(dot((" + s[0] + ").xyz, (" + s[0] + ").xyz))";
  else if (op == "crs")
    e = "vec4(cross((" + s[0] + ").xyz, (" + s[1] + ").xyz), 0.0)";
  else if (op == "sincos")
    e = "vec4(cos(" + scalar(operands[1]) + "), sin(" + scalar(operands[1]) + "), 0.0, 0.0)";
  else if (op == "dp2add")
    e = "vec4(dot((" + s[0] + ").xy, (" + s[1] + ").xy) + " + scalar(operands[3]) + ")";
  else if (matrix) {
    // mAxB: B dot products of A components against consecutive registers.
    const int columns = op[1] - '0', rows = op[3] - '0';
    // "m3x2 r0, r1, c4" has 3 columns and 2 rows: it takes the dot products of r1.xyz with c4 and
    // c5, and the last two components become 0.0.
    const Operand& first = operands[2];
    if (first.negate || first.invert || first.absolute || first.modifier != Operand::None || first.hasSelector)
      fail(op + " takes its matrix registers without modifiers");
    std::vector<std::string> dots;
    for (int row = 0; row < rows; ++row) {
      Operand part = first;
      part.index += row;
      // Parsing has checked only the first row's register. In ps.2.0 a m4x4 starting at c30 passes
      // there and is stopped here at c32.
      if (!checkRegister(part, false)) return;
      std::string rowValue = read(part);
      dots.push_back(columns == 4 ? "dot(" + s[0] + ", " + rowValue + ")"
                                  : "dot((" + s[0] + ").xyz, " + rowValue + ".xyz)");
    }
    while (dots.size() < 4) dots.push_back("0.0");
    e = "vec4(" + dots[0] + ", " + dots[1] + ", " + dots[2] + ", " + dots[3] + ")";
  }
  std::string value = newValue(e);
  // Scale factors are multiplied into one number and applied before clamping: with "_x2_sat" a
  // result of 0.7 becomes 1.4 and then 1.0.
  float scale = 1.0f;
  bool saturate = false;
  for (const std::string& modifier : modifiers) {
    if (modifier == "sat")
      saturate = true;
    else if (modifier == "pp")
      continue;
    else if (ps1() && (modifier == "x2" || modifier == "x4" || (modifier == "x8" && version_ == V14)))
      scale *= modifier[1] - '0';
    else if (ps1() && (modifier == "d2" || ((modifier == "d4" || modifier == "d8") && version_ == V14)))
      scale /= modifier[1] - '0';
    else
      fail("unknown instruction modifier \"_" + modifier + "\"");
  }
  if (scale != 1.0f) body_ << "  " << value << " *= " << floatText(scale) << ";\n";
  // Saturated results skip the range clamp that follows, since 0 to 1 already lies inside both
  // ranges.
  if (saturate) body_ << "  " << value << " = clamp(" << value << ", 0.0, 1.0);\n";
  // Registers of 1.x programs hold a limited range: [-1, 1] before 1.4, [-8, 8] in 1.4.
  if (ps1() && !saturate)
    body_ << "  " << value << " = clamp(" << value << ", " << (version_ == V14 ? "-8.0, 8.0" : "-1.0, 1.0") << ");\n";
  write(operands[0], value);
}

// Keeps the constant as GLSL text for Run to declare at the top of the function. A def therefore
// holds for the whole program wherever it stands, and a later one for the same register replaces
// it. The target is parsed as a source because checkRegister refuses constants as destinations.
void Assembler::def(const std::vector<std::string>& parts) {
  Operand target;
  if (!parseOperand(parts[0], false, target)) return;
  if (target.file != "c" || target.hasSelector || target.negate || target.invert || target.modifier != Operand::None) {
    fail("def needs a constant register");
    return;
  }
  std::string components[4];
  for (int i = 0; i < 4; ++i) {
    std::string text = lower(trim(parts[i + 1]));
    // std::from_chars stops at a trailing "f" and takes no leading "+", so both are cut off first:
    // "+0.5f" is read as "0.5".
    if (!text.empty() && text.back() == 'f') text.pop_back();
    if (!text.empty() && text[0] == '+') text.erase(0, 1);
    float value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number has to use up the whole text, so "1.5x" is refused. The finite check turns away
    // "nan", which from_chars accepts.
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
      fail("def value \"" + trim(parts[i + 1]) + "\" is not a number");
      return;
    }
    if (ps1()) value = std::clamp(value, -1.0f, 1.0f);  // the range of 1.x constant registers
    components[i] = floatText(value);
  }
  constantValues_[target.index] =
      "vec4(" + components[0] + ", " + components[1] + ", " + components[2] + ", " + components[3] + ")";
}

// Checks the declaration and emits nothing. Registers work the same without a dcl, since read and
// write note by themselves what has to be declared.
void Assembler::dcl(const std::vector<std::string>& modifiers, const Operand& operand) {
  if (operand.file == "s") {
    if (modifiers.size() != 1 || modifiers[0] != "2d")
      fail("samplers must be declared dcl_2d (the device binds 2D textures only)");
    return;
  }
  if (!modifiers.empty() && !(modifiers.size() == 1 && (modifiers[0] == "pp" || modifiers[0] == "centroid")))
    fail("unknown declaration \"dcl_" + modifiers[0] + "\"");
  if (operand.file != "t" && operand.file != "v") fail("dcl declares t, v and s registers only");
}

// Covers three groups: texkill in every version, texld and texcrd of 1.4, and the t-register
// instructions of 1.1 to 1.3. The table has already matched name, version and operand count, so
// operands[1] exists wherever it is used; what remains to check is mostly which registers are
// allowed.
void Assembler::texture(const std::string& op, std::vector<Operand>& operands) {
  const Operand& destination = operands[0];
  if (op == "texkill") {
    const Operand& tested = destination;
    std::string value;
    if (version_ & kPs1Early) {
      if (tested.file != "t") fail("texkill tests a texture register");
      // The test is on the interpolated coordinates, not on what an instruction stored in the t
      // register, so tN need not have been written before.
      value = textureCoordinates(tested.index);
    } else {
      if (tested.file != "t" && tested.file != "r") fail("texkill tests an r or t register");
      Operand plain = tested;
      value = read(plain);
    }
    body_ << "  if (any(lessThan((" << value << ").xyz, vec3(0.0)))) discard;\n";
    return;
  }
  if (version_ == V14) {
    if (destination.file != "r") {
      fail(op + " writes an r register");
      return;
    }
    const Operand& from = operands[1];
    // Only texld after phase may take its coordinates from an r register, which lets a 1.4 program
    // sample at a position it has computed.
    if (from.file != "t" && !(op == "texld" && from.file == "r" && phaseSeen_)) {
      fail(op + " reads a texture coordinate register" +
           std::string(phaseSeen_ ? " or, after phase, an r register" : ""));
      return;
    }
    if (from.negate || from.invert || from.modifier != Operand::None)
      fail(op + " takes no source modifiers but _dz and _dw");
    const std::string raw = read(from);
    // Parsing repeats the last component, so ".xyz" arrives as "xyzz" and ".xyw" as "xyww".
    if (from.hasSelector && from.swizzle != "xyzz" && from.swizzle != "xyww") fail(op + " selects .xyz or .xyw");
    std::string coordinates = from.hasSelector ? "vec4(" + raw + "." + from.swizzle.substr(0, 3) + ", 1.0)" : raw;
    // The divided form replaces the selected one: coordinates (8, 4, 0, 2) with _dw become (4, 2,
    // 1, 1).
    if (from.divide) coordinates = "vec4(" + raw + ".xy / " + raw + "." + from.divide + ", 1.0, 1.0)";
    if (op == "texld") {
      // The destination number is also the stage: "texld r2, t0" samples stage 2 at the
      // coordinates of t0.
      write(destination, newValue(sample(destination.index, "(" + coordinates + ").xy")));
    } else {
      bool whole = !from.divide && !from.hasSelector;
      write(destination, newValue(whole ? "vec4(" + raw + ".xyz, 1.0)" : coordinates));
    }
    return;
  }
  // ps.1.1 to ps.1.3: the destination tN names the stage sampled and the coordinates read.
  if (destination.file != "t" || destination.mask != "xyzw") {
    fail(op + " writes a whole texture register");
    return;
  }
  const int stage = destination.index;
  const std::string coordinates = textureCoordinates(stage);
  std::string from;
  if (operands.size() > 1) {
    // A lower number alone is not enough: source also fails if that register has not been written
    // yet.
    if (operands[1].file != "t" || operands[1].index >= stage)
      fail(op + " reads a texture register of an earlier stage");
    from = "(" + source(operands[1]) + ")";
  }
  // This is only text, built for every instruction; tex and texcoord have no second operand and
  // leave it unused.
  const std::string projection = "dot(" + coordinates + ".xyz, " + from + ".xyz)";
  std::string value;
  if (op == "tex")
    value = sample(stage, coordinates + ".xy");
  else if (op == "texcoord")
    value = "vec4(clamp(" + coordinates + ".xyz, 0.0, 1.0), 1.0)";
  else if (op == "texreg2ar")
    value = sample(stage, "vec2(" + from + ".w, " + from + ".x)");
  else if (op == "texreg2gb")
    value = sample(stage, "vec2(" + from + ".y, " + from + ".z)");
  else if (op == "texreg2rgb")
    value = sample(stage, from + ".xy");
  else if (op == "texdp3")
    value = "vec4(" + projection + ")";
  else if (op == "texdp3tex")
    value = sample(stage, "vec2(" + projection + ", 0.0)");
  else if (op == "texm3x2pad" || op == "texm3x3pad") {
    // Each pad stores one matrix row for the closing instruction. "texm3x2pad t1, t0" followed by
    // "texm3x2tex t2, t0" samples stage 2 at u = coordinates 1 dot t0 and v = coordinates 2 dot
    // t0. A two-row matrix allows one pad, a three-row matrix two.
    size_t needed = op == "texm3x2pad" ? 1 : 2;
    if (pads_.size() >= needed) {
      fail(op + " appears more often than its matrix has rows");
      return;
    }
    pads_.push_back("p_" + std::to_string(values_++));
    body_ << "  float " << pads_.back() << " = " << projection << ";\n";
    return;
  } else {
    // texm3x2tex, texm3x3tex, texm3x3: the last row, after the pad rows.
    size_t needed = op == "texm3x2tex" ? 1 : 2;
    if (pads_.size() != needed) {
      fail(op + " needs " + std::to_string(needed) + " pad instruction(s) before it");
      // Dropping the rows keeps Run from reporting the same mistake again at the end of the
      // program.
      pads_.clear();
      return;
    }
    // The lookups are 2D, so texm3x3tex uses the two pad rows only; texm3x3 returns all three
    // products.
    if (op == "texm3x2tex")
      value = sample(stage, "vec2(" + pads_[0] + ", " + projection + ")");
    else if (op == "texm3x3tex")
      value = sample(stage, "vec2(" + pads_[0] + ", " + pads_[1] + ")");
    else
      value = "vec4(" + pads_[0] + ", " + pads_[1] + ", " + projection + ", 1.0)";
    pads_.clear();
  }
  write(destination, newValue(value));
}

// Splits a line into opcode, "_" modifiers and comma-separated operands, checks them and hands
// them on. "mul_x2_sat r0, r1, c0" gives op "mul", modifiers "x2" and "sat", and three parts. The
// text must hold more than blanks, since its first character is read without a check; Run skips
// blank lines.
void Assembler::instruction(const std::string& text) {
  std::string line = trim(text);
  bool coissue = false;
  if (line[0] == '+') {
    coissue = true;
    line = trim(line.substr(1));
  }
  size_t opEnd = line.find_first_of(" \t");
  std::string opcode = lower(line.substr(0, opEnd));
  std::vector<std::string> parts;
  if (opEnd != std::string::npos) {
    std::stringstream rest(line.substr(opEnd));
    std::string part;
    while (std::getline(rest, part, ',')) parts.push_back(trim(part));
  }
  std::vector<std::string> modifiers;
  std::stringstream pieces(opcode);
  std::string op, piece;
  std::getline(pieces, op, '_');
  while (std::getline(pieces, piece, '_')) modifiers.push_back(piece);

  // texld of 2.0 takes the sampler as a third operand; texldp and texldb exist only there.
  if (version_ == V20 && (op == "texld" || op == "texldp" || op == "texldb")) {
    if (parts.size() != 3) {
      fail(op + " takes 3 operands");
      return;
    }
    // Earlier results must reach their registers before the coordinates are read.
    flushWrites();
    std::vector<Operand> operands(3);
    if (!parseOperand(parts[0], true, operands[0]) || !parseOperand(parts[1], false, operands[1]) ||
        !parseOperand(parts[2], false, operands[2]))
      return;
    if (operands[2].file != "s") {
      fail(op + " samples an s register");
      return;
    }
    for (const std::string& modifier : modifiers)
      if (modifier != "pp") fail("unknown instruction modifier \"_" + modifier + "\"");
    std::string coordinates = source(operands[1]);
    std::string sampler = "d3d_Sampler" + std::to_string(operands[2].index);
    // texture2DProj divides by w itself for texldp, while texldb passes w as the level-of-detail
    // bias, the optional third argument of texture2D.
    std::string value;
    if (op == "texld")
      value = "texture2D(" + sampler + ", (" + coordinates + ").xy)";
    else if (op == "texldp")
      value = "texture2DProj(" + sampler + ", " + coordinates + ")";
    else
      value = "texture2D(" + sampler + ", (" + coordinates + ").xy, (" + coordinates + ").w)";
    write(operands[0], newValue(value));
    flushWrites();
    return;
  }

  // Tested ahead of the table so that a real but unsupported instruction gets its own message
  // instead of "unknown instruction".
  if (std::find(std::begin(kRefused), std::end(kRefused), op) != std::end(kRefused)) {
    fail("instruction " + op + " is not supported by this device");
    return;
  }
  const OpInfo* info = nullptr;
  for (const OpInfo& entry : kOps)
    if (op == entry.name) info = &entry;
  if (!info) {
    fail("unknown instruction \"" + op + "\"");
    return;
  }
  if (!has(info->versions)) {
    fail("instruction " + op + " does not exist in ps." + std::to_string(major_) + "." + std::to_string(minor_));
    return;
  }
  if (static_cast<int>(parts.size()) != info->operands) {
    fail(op + " takes " + std::to_string(info->operands) + " operand(s), found " + std::to_string(parts.size()));
    return;
  }
  if (coissue && (info->kind != Kind::Arithmetic || !ps1()))
    fail("only arithmetic instructions of 1.x programs can be co-issued");
  // A "+" line leaves the queue alone, so it reads its sources before its partner's results land:
  // after "add r0.xyz, r0, r1", the line "+mov r0.w, r0.x" still gets the old r0.x.
  if (!coissue) flushWrites();
  if (info->kind != Kind::Arithmetic && info->kind != Kind::Dcl && !modifiers.empty())
    fail("instruction " + op + " takes no modifiers");

  switch (info->kind) {
    case Kind::Nop:
      return;
    case Kind::Phase:
      if (phaseSeen_) fail("phase appears twice");
      phaseSeen_ = true;
      return;
    case Kind::Def:
      def(parts);
      return;
    case Kind::Dcl: {
      Operand operand;
      // Whatever follows the point is dropped, so "dcl t0.xy" counts as a declaration of t0.
      std::string name = lower(parts[0]);
      if (parseOperand(name.substr(0, name.find('.')), false, operand)) dcl(modifiers, operand);
      return;
    }
    case Kind::Texture:
    case Kind::Arithmetic: {
      std::vector<Operand> operands(parts.size());
      for (size_t i = 0; i < parts.size(); ++i) {
        // texkill only tests its operand; parsed as a destination, a t register would be refused
        // in 1.4 and 2.0.
        bool isDestination = i == 0 && !(op == "texkill");
        if (!parseOperand(parts[i], isDestination, operands[i])) return;
      }
      if (info->kind == Kind::Texture) {
        texture(op, operands);
        flushWrites();
      } else {
        arithmetic(op, modifiers, operands);
      }
      return;
    }
  }
}

// Drives the translation from text to finished function. Blank lines are counted too, so messages
// give the line number of the source text. A bad version line ends the loop, because nothing after
// it could be checked; other faults let it continue. On failure the messages are handed back and
// the output program is not filled in.
bool Assembler::Run(const std::string& source, AssembledPixelShader& out, std::string& messages) {
  std::stringstream lines(stripComments(source));
  std::string text;
  bool versionRead = false;
  while (std::getline(lines, text)) {
    ++line_;
    if (trim(text).empty()) continue;
    if (!versionRead) {
      versionRead = true;
      if (!parseVersion(text)) break;
      continue;
    }
    if (trim(text)[0] == '#') {
      fail("preprocessor directives are not supported");
      continue;
    }
    instruction(text);
  }
  flushWrites();
  if (!versionRead) fail("the program is empty");
  const std::string output = version_ == V20 ? "oC0" : "r0";
  // Asked only when nothing failed before, because an earlier fault may be why the write is
  // absent.
  if (versionRead && !failed_ && !written_.count(output)) fail("the program never writes " + output);
  if (!pads_.empty()) fail("a texm3x2pad or texm3x3pad is not followed by its matrix instruction");
  messages = messages_;
  if (failed_) return false;

  std::ostringstream glsl;
  glsl << "vec4 d3d_PixelShader() {\n";
  // Constants appear in number order, and only if an instruction read them; an unused def leaves
  // no trace.
  for (int i = 0; i < constants_; ++i) {
    std::string name = "c" + std::to_string(i);
    if (declared_.count(name))
      glsl << "  const vec4 " << name << " = " << (constantValues_[i].empty() ? "vec4(0.0)" : constantValues_[i])
           << ";\n";
  }
  // The zero start value matters for partial writes: if "mov r0.x, c0" is the only write, the
  // returned r0 has 0.0 in y, z and w. Constants were declared above, and oC0 is kept because its
  // name starts with "o".
  for (const std::string& name : declared_)
    if (name[0] != 'c') glsl << "  vec4 " << name << " = vec4(0.0);\n";
  glsl << body_.str() << "  return " << output << ";\n}\n";
  out.versionToken = D3DPS_VERSION(major_, minor_);
  out.glsl = glsl.str();
  return true;
}

}  // namespace

bool AssemblePixelShader(const std::string& source, AssembledPixelShader& out, std::string& messages) {
  // Reset first, so a failed call leaves no GLSL from an earlier one in the output.
  out = AssembledPixelShader();
  Assembler assembler;
  return assembler.Run(source, out, messages);
}

}  // namespace d3dx
