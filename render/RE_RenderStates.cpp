/*
 * Keeps two separate lists of Direct3D render states, one to set and one to restore, and sends
 * either through RE_SetRenderState when asked. Flag words are translated by a table and explicit
 * additions come with a name, but both end in the same add helper, which updates a matching entry
 * or appends a new one. Nothing is read back from the device, so the restore list holds just the
 * values callers put there. The object also subscribes to its owner, so that it hears when the
 * owner goes.
 */
#include "render/RE_RenderStates.h"

#include <algorithm>

#include "render/RE_D3D.h"

namespace {

struct FlagState {
  uint64_t bit;
  D3DRENDERSTATETYPE state;
  DWORD value;
};

// Direct3D takes a nonzero value as true for its boolean states. The depth test row uses 1
// instead, because that state is an enumeration in which 1 is D3DZB_TRUE.
constexpr DWORD kTrue = 0xFFFFFFFF;
constexpr FlagState kFlagStates[] = {
    {RS_ZENABLE_ON, D3DRS_ZENABLE, 1},
    {RS_ZENABLE_OFF, D3DRS_ZENABLE, 0},
    {RS_LIGHTING_ON, D3DRS_LIGHTING, kTrue},
    {RS_LIGHTING_OFF, D3DRS_LIGHTING, 0},
    {RS_ZWRITE_ON, D3DRS_ZWRITEENABLE, kTrue},
    {RS_ZWRITE_OFF, D3DRS_ZWRITEENABLE, 0},
    {RS_DITHER_ON, D3DRS_DITHERENABLE, kTrue},
    {RS_DITHER_OFF, D3DRS_DITHERENABLE, 0},
    {RS_ALPHABLEND_ON, D3DRS_ALPHABLENDENABLE, kTrue},
    {RS_ALPHABLEND_OFF, D3DRS_ALPHABLENDENABLE, 0},
    {RS_SPECULAR_ON, D3DRS_SPECULARENABLE, kTrue},
    {RS_SPECULAR_OFF, D3DRS_SPECULARENABLE, 0},
    {RS_COLORVERTEX_ON, D3DRS_COLORVERTEX, kTrue},
    {RS_COLORVERTEX_OFF, D3DRS_COLORVERTEX, 0},
    {RS_NORMALIZE_ON, D3DRS_NORMALIZENORMALS, kTrue},
    {RS_NORMALIZE_OFF, D3DRS_NORMALIZENORMALS, 0},
    {RS_CLIPPING_ON, D3DRS_CLIPPING, kTrue},
    {RS_CLIPPING_SCREEN, D3DRS_CLIPPING, kTrue},
    {RS_CULL_NONE, D3DRS_CULLMODE, D3DCULL_NONE},
    {RS_CULL_CW, D3DRS_CULLMODE, D3DCULL_CW},
    {RS_CULL_CCW, D3DRS_CULLMODE, D3DCULL_CCW},
};
// Rows 0 to 17 are the nine pairs ahead of RS_CULL_NONE. Keep this in step when rows are added
// above the culling ones.
constexpr size_t kFirstCullEntry = 18;

template <typename Match>
void removeIf(std::unique_ptr<std::vector<TRSType>>& list, Match match) {
  if (!list) return;
  // An emptied list stays allocated, so SetList() then returns an empty vector and not nullptr.
  list->erase(std::remove_if(list->begin(), list->end(), match), list->end());
}

}  // namespace

RenderStateManagerClass::RenderStateManagerClass(IEngineObject* owner) : owner_(owner) {
  if (owner_) LinkSubscriber(owner_);
}

void RenderStateManagerClass::add(List& list, D3DRENDERSTATETYPE state, DWORD value, const std::string& name) {
  if (!list) list = std::make_unique<std::vector<TRSType>>();
  for (TRSType& entry : *list) {
    // Both must match, so one state can be listed under several names. An updated entry keeps its
    // old place: after Z=1 "a", Z=0 "b", Z=1 "a", the entry of "b" is still last.
    if (entry.state == state && entry.name == name) {
      entry.value = value;
      return;
    }
  }
  list->push_back({state, value, name});
}

void RenderStateManagerClass::apply(const List& list) {
  if (!list) return;
  // Entries go out in list order, so the last one listed for a state decides its final value.
  for (const TRSType& entry : *list) RE_SetRenderState(entry.state, entry.value);
}

void RenderStateManagerClass::SetStatesByFlags(uint64_t setFlags, uint64_t restoreFlags) {
  const auto low = [](uint64_t word) { return word & 0xFFFFFFFFu; };
  // The culling bits of the set word all go before those of the restore word.
  for (size_t i = 0; i < kFirstCullEntry; ++i) {
    // If a word holds both bits of a pair, the later row wins, since both rows share the empty
    // name: 0x3 stores D3DRS_ZENABLE as 1, then overwrites it with 0.
    const FlagState& flag = kFlagStates[i];
    if (low(setFlags) & flag.bit) add(setList_, flag.state, flag.value, "");
    if (low(restoreFlags) & flag.bit) add(restoreList_, flag.state, flag.value, "");
  }
  for (size_t i = kFirstCullEntry; i < std::size(kFlagStates); ++i)
    if (low(setFlags) & kFlagStates[i].bit) add(setList_, kFlagStates[i].state, kFlagStates[i].value, "");
  for (size_t i = kFirstCullEntry; i < std::size(kFlagStates); ++i)
    if (low(restoreFlags) & kFlagStates[i].bit) add(restoreList_, kFlagStates[i].state, kFlagStates[i].value, "");
}

void RenderStateManagerClass::AddState(D3DRENDERSTATETYPE state, DWORD value, const std::string& name) {
  add(setList_, state, value, name);
}

void RenderStateManagerClass::AddRestoreState(D3DRENDERSTATETYPE state, DWORD value, const std::string& name) {
  add(restoreList_, state, value, name);
}

void RenderStateManagerClass::RemoveState(D3DRENDERSTATETYPE state) {
  removeIf(setList_, [state](const TRSType& entry) { return entry.state == state; });
}

void RenderStateManagerClass::RemoveRestoreState(D3DRENDERSTATETYPE state) {
  removeIf(restoreList_, [state](const TRSType& entry) { return entry.state == state; });
}

void RenderStateManagerClass::ApplyStates() {
  apply(setList_);
}

void RenderStateManagerClass::ApplyRestoreStates() {
  apply(restoreList_);
}

void RenderStateManagerClass::RemoveStatesByName(const std::string& name) {
  removeIf(setList_, [&name](const TRSType& entry) { return entry.name == name; });
}

void RenderStateManagerClass::RemoveRestoreStatesByName(const std::string& name) {
  removeIf(restoreList_, [&name](const TRSType& entry) { return entry.name == name; });
}

void RenderStateManagerClass::RemoveUnnamedStates() {
  RemoveStatesByName("");
  RemoveRestoreStatesByName("");
}

void RenderStateManagerClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  // The owner is recognised by GetSelf and not by the raw pointer. The null checks come first
  // because owner_ may have been null from the start.
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS && sender && owner_ && sender->GetSelf() == owner_->GetSelf()) {
    owner_ = nullptr;
    Release();
  }
  TEngineObject::Message(sender, msg, param);
}
