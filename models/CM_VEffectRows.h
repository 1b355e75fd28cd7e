// Per-class rows of engine_ModifyVEffect. Effect classes with actions of
// their own (the laser, the portal) install a row from the effects floor at
// start-up; an effect no row serves takes only "KillEffect" (any case).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TBaseRenderUnit;

class IVEffectRow {
 public:
  // True when the effect is of this row's class.
  virtual bool Serves(TBaseRenderUnit* effect) const = 0;
  // Runs a script's call on the effect. args are the script's texts in order:
  // args[0] the effect id, args[1] the action, then the further texts (the
  // count is not checked before). The row reports its own faults with "mhl";
  // an action it does not know does nothing.
  virtual void Modify(TBaseRenderUnit* effect, const std::vector<std::string>& args) = 0;

 protected:
  ~IVEffectRow() = default;
};

// Rows are not owned and must stay alive while installed; a row installed
// twice is kept once. The first installed row that serves an effect runs.
void CM_AddVEffectRow(IVEffectRow* row);
void CM_RemoveVEffectRow(IVEffectRow* row);
IVEffectRow* CM_FindVEffectRow(TBaseRenderUnit* effect);  // nil: no row serves it

// The id scripts pass back for an effect: its handle as 8 upper-case
// hexadecimal digits ("0000002A"), also the name a spawned effect gets.
std::string CM_VEffectId(const TBaseRenderUnit* effect);
// The effect behind an id (read as hexadecimal through zks2i with the
// context given); nil, reported, for an unknown or stale handle or one that
// is no render unit.
TBaseRenderUnit* CM_VEffectFromId(const std::string& id, const std::string& context);
