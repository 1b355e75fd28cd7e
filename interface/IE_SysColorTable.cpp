/*
 * Keeps the ten colours behind index checks whose outcome differs by method: GetColor reports and
 * returns 0, SetColor ignores the call, and SetColorValue raises a fault before the text is
 * parsed.
 */
#include "interface/IE_SysColorTable.h"

#include "core/Conversions.h"
#include "core/Logs.h"
#include "interface/IE_Node.h"
#include "interface/IE_Tools.h"

TSysColorTable* gSysColorTable = nullptr;

TSysColorTable::TSysColorTable()
    : colors_{0x00000000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
              0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF7F7F7Fu} {}

uint32_t TSysColorTable::GetColor(int32_t index) const {
  if (index < 0 || index >= static_cast<int32_t>(colors_.size())) {
    ReportError("TSysColorTable.GetColor fault: invalid color index - " + IntToText(index), "mhl");
    return 0;
  }
  return colors_[static_cast<size_t>(index)];
}

void TSysColorTable::SetColor(int32_t index, uint32_t color) {
  if (index >= 0 && index < static_cast<int32_t>(colors_.size())) colors_[static_cast<size_t>(index)] = color;
}

void TSysColorTable::SetColorValue(int32_t index, const std::string& text) {
  if (index < 0 || index >= static_cast<int32_t>(colors_.size())) {
    // The message carries the colour text that was passed, not the index that failed the check.
    const std::string fault = "TSysColorTable.SetColorValue fault - wrong color: " + text;
    if (gTiTools)
      gTiTools->Fault(fault, 2);
    else
      ReportError(fault, "mh");
    return;
  }
  // The index has passed the check above, so SetColor cannot silently drop this write.
  SetColor(index, PropertyColor(text));
}
