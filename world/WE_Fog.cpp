/*
 * Keeps one owner's fog settings and writes them into the owner's render-state manager as entries
 * under a name of its own. FogLoadFromLua fills the fields and then calls ApplyFog or RemoveFog,
 * and the other setters change a field and apply again. The manager and the owner are held as
 * plain pointers, which Message clears when either reports its end. WE_InstallFog hands the render
 * side the factories that create these objects.
 */
#include "world/WE_Fog.h"

#include <cstring>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "core/LuaQuote.h"
#include "render/RE_BaseRenderUnit.h"
#include "render/RE_Engine.h"
#include "render/RE_Interfaces.h"
#include "render/RE_RenderObject.h"
#include "render/RE_RenderStates.h"

namespace {

// Direct3D takes float states as the raw bits in a DWORD, so 1.0f must arrive as 0x3F800000; a
// numeric cast would turn a density of 0.00006 into 0.
DWORD floatBits(float value) {
  DWORD bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

std::string ownerName(IEngineObject* owner) {
  auto* named = dynamic_cast<INameInterface*>(owner);
  return named ? named->GetName() : std::string("nil");
}

}  // namespace

// Without a manager both pointers stay null, and ApplyFog and RemoveFog then do nothing.
FogClass::FogClass(IRenderStatesInterface* renderStates, IEngineObject* owner) {
  if (!renderStates) {
    ReportError("FogClass.Init: _fRSManager = nil", "mhl");
    return;
  }
  renderStates_ = renderStates;
  owner_ = owner;
  LinkSubscriber(renderStates);
  if (owner) LinkSubscriber(owner);
}

std::string FogClass::FogName() const {
  return "fog" + ObjToHex(this);
}

void FogClass::ApplyFog() {
  if (!renderStates_) return;
  const std::string name = FogName();
  renderStates_->RemoveStatesByName(name);
  renderStates_->RemoveRestoreStatesByName(name);
  renderStates_->AddState(D3DRS_FOGENABLE, static_cast<DWORD>(-1), name);
  renderStates_->AddState(D3DRS_FOGCOLOR, colour_, name);
  renderStates_->AddState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode_), name);
  // Table fog mode 0 leaves pixel fog off, so that the vertex mode above takes effect.
  renderStates_->AddState(D3DRS_FOGTABLEMODE, 0, name);
  // Start and end count only in linear mode, the density only in exp and exp2.
  renderStates_->AddState(D3DRS_FOGSTART, floatBits(start_), name);
  renderStates_->AddState(D3DRS_FOGEND, floatBits(end_), name);
  renderStates_->AddState(D3DRS_FOGDENSITY, floatBits(density_), name);
  // One switch-off after drawing however often the fog is applied: the
  // manager keeps one entry per state and name.
  renderStates_->AddRestoreState(D3DRS_FOGENABLE, 0, "fog");
}

void FogClass::RemoveFog() {
  if (!renderStates_) return;
  renderStates_->RemoveStatesByName(FogName());
  renderStates_->RemoveRestoreStatesByName(FogName());
}

// Goes 0, 3, 1, 2 and back to 0; from the default exp the first call gives exp2.
void FogClass::CycleFogMode() {
  switch (mode_) {
    case 0:
      mode_ = 3;
      break;
    case 3:
      mode_ = 1;
      break;
    case 1:
      mode_ = 2;
      break;
    default:
      mode_ = 0;
      break;
  }
  ApplyFog();
}

void FogClass::AddFogDensity(float delta) {
  density_ += delta;
  ApplyFog();
}

void FogClass::AddFogEnd(float delta) {
  end_ += delta;
  RemoveFog();
  ApplyFog();
}

// A key that is absent leaves its field alone, so a second load builds on the values of the first.
// Only a fogEnable of "0" switches the fog off; an absent one counts as on.
void FogClass::FogLoadFromLua(const std::string& meshName, const std::string& key) {
  const std::string table = "mesh[" + LuaQuote(meshName) + "][" + LuaQuote(key) + "]";
  const std::string length = script_GetString("length(" + table + ")");
  if (length.empty() || length == "0") {
    RemoveFog();
    return;
  }
  if (script_GetString(table + ".fogEnable") == "0") {
    RemoveFog();
    return;
  }
  const std::string context = "FogClass.FogLoadFromLua: " + ownerName(owner_);
  const std::string distance = script_GetString(table + ".fogDist");
  if (!distance.empty()) end_ = zks2f(distance, context + ", DistEnd");
  const std::string mode = script_GetString(table + ".fogMode");
  if (!mode.empty()) {
    if (mode == "exp")
      mode_ = 1;
    else if (mode == "exp2")
      mode_ = 2;
    else if (mode == "linear")
      mode_ = 3;
    else if (mode == "none")
      mode_ = 0;
    else {
      ReportError(context + ", FogType", "mhl");
      return;
    }
  }
  const std::string density = script_GetString(table + ".fogDensity");
  if (!density.empty()) density_ = zks2f(density, context + ", fogDensity");
  const std::string colour = script_GetString(table + ".fogColor");
  // The Lua value is bare hexadecimal digits; the "$" marks them as such for the conversion.
  if (!colour.empty()) colour_ = static_cast<D3DCOLOR>(zks2i("$" + colour, context + ", fogColor"));
  // The default 0.00006 passes this test, so a table without fogDensity still gets fog. Linear fog
  // has to pass it too, although its formula uses no density.
  if (density_ > 0.00001f) ApplyFog();
}

void FogClass::LogFog() {
  WriteLog("FogType: " + std::to_string(mode_) + ", Color: " + IdToHex8(colour_) +
           ", DistStart: " + FloatToTextDot(start_) + ", DistEnd: " + FloatToTextDot(end_) +
           ", Density: " + FloatToTextDot(density_) + ", obj: " + ownerName(owner_));
}

// When the manager goes, the fog has nothing left to write to and releases itself. Release may
// delete the object, so the base class gets the message first and nothing is touched afterwards.
void FogClass::Message(IEngineObject* sender, int32_t msg, int32_t param) {
  if (msg == EM_SENDER_IS_NO_LONGER_EXISTS) {
    if (renderStates_ && sender == static_cast<IEngineObject*>(renderStates_)) {
      renderStates_ = nullptr;
      owner_ = nullptr;
      TEngineObject::Message(sender, msg, param);
      Release();
      return;
    }
    if (owner_ && sender == owner_) owner_ = nullptr;
  }
  TEngineObject::Message(sender, msg, param);
}

void WE_InstallFog() {
  RE_SetRenderUnitFogFactory([](IRenderStatesInterface* states, TBaseRenderUnit* owner) -> IFogOperationsInterface* {
    return new FogClass(states, owner);
  });
  RE_SetRenderObjectFogFactory([](IRenderStatesInterface* states, TRenderObject* owner) -> IFogOperationsInterface* {
    return new FogClass(states, owner);
  });
  RE_LoadUnitFog = [](TBaseRenderUnit* unit, const std::string& meshId, const std::string& key) {
    IFogOperationsInterface* fog = nullptr;
    if (unit) unit->GetFog(fog);
    if (fog) fog->FogLoadFromLua(meshId, key);
  };
}
