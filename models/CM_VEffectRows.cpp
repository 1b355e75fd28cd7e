/*
 * Keeps the list of installed effect rows, picks the first that serves an effect, and turns an
 * effect into its text id and back.
 */
#include "models/CM_VEffectRows.h"

#include <algorithm>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "render/RE_BaseRenderUnit.h"

namespace {

std::vector<IVEffectRow*>& installedRows() {
  // Made on the first call, so a row can be installed even from another file's static
  // initialisation.
  static std::vector<IVEffectRow*> rows;
  return rows;
}

}  // namespace

void CM_AddVEffectRow(IVEffectRow* row) {
  auto& rows = installedRows();
  if (row && std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
}

void CM_RemoveVEffectRow(IVEffectRow* row) {
  auto& rows = installedRows();
  rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
}

IVEffectRow* CM_FindVEffectRow(TBaseRenderUnit* effect) {
  for (IVEffectRow* row : installedRows())
    if (row->Serves(effect)) return row;
  return nullptr;
}

std::string CM_VEffectId(const TBaseRenderUnit* effect) {
  return ObjToHex(effect);
}

TBaseRenderUnit* CM_VEffectFromId(const std::string& id, const std::string& context) {
  const int32_t handle = zks2i("$" + id, context);
  // The cast gives null both for no object and for an object of another class, so one test covers
  // the two.
  auto* effect = dynamic_cast<TBaseRenderUnit*>(TEngineObject::FromHandle(static_cast<uint32_t>(handle)));
  if (!effect) ReportError("Exception zks2i: _str=" + id + ": " + context, "mhl");
  return effect;
}
