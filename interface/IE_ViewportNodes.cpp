/*
 * Keeps small 3-D scenes by name and shows them inside interface nodes. A node's SetContent asks
 * the shared list for a unit; the list reuses the one of that name or builds it with a camera and
 * a viewport entry, and hands back an index. Entries are never taken out, so an index keeps its
 * meaning as long as the list lives. The units belong to the render root and are held by handle,
 * so an entry can outlive its unit. Nodes naming the same content share one unit, and so its box
 * and visibility.
 */
#include "interface/IE_ViewportNodes.h"

#include "camera/CE_Camera.h"
#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/Logs.h"
#include "core/ScriptFunctions.h"
#include "interface/IE_Tools.h"
#include "models/CM_MorphedAnimation.h"
#include "models/CM_Multirole.h"
#include "render/RE_Engine.h"

TViewPortList* gViewPortList = nullptr;

namespace {

constexpr const char* kListPrefixes[] = {"vpSelf_", "vpExt_"};
constexpr float kViewportFov = 75.0f;

const char* prefixOf(int32_t list) {
  return kListPrefixes[list == 1 ? 1 : 0];
}

// Runs one step of the set-up; a fault in it is fatal with the step's text.
template <typename Step>
bool guardedStep(const std::string& text, Step&& step) {
  // Whatever the step throws ends here and its own message is dropped; the report carries just the
  // step's text. The false result tells the caller to give up the steps that follow.
  try {
    step();
    return true;
  } catch (...) {
    ReportError(text, "mhl");
    return false;
  }
}

}  // namespace

TViewPortList::~TViewPortList() {
  // The units are just marked for discard, as the render root owns them, while the cameras are
  // freed by the list itself.
  ClearList(0);
  ClearList(1);
  for (TUnit& unit : units_)
    if (unit.camera) unit.camera->Free();
}

TBaseRenderUnit* TViewPortList::unitAt(int32_t index) const {
  // The index is not checked here, so callers must already know that it lies inside units_;
  // GetViewPort is the checked way in. The result is null once the handle no longer leads to a
  // unit.
  return HandleTo<TBaseRenderUnit>(units_[static_cast<size_t>(index)].handle);
}

int32_t TViewPortList::FindByName(const std::string& name) const {
  for (size_t i = 0; i < units_.size(); ++i)
    if (units_[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

TBaseRenderUnit* TViewPortList::GetViewPort(int32_t index) {
  if (index < 0 || index >= Count()) {
    ReportError("TViewPortList.GetViewPort fault - wrong viewport index: " + IntToText(index), "mhl");
    return nullptr;
  }
  return unitAt(index);
}

int32_t TViewPortList::create(const std::string& name, const std::string& prefix, bool visible, int32_t kind,
                              bool loop) {
  MultiroleBRUClass* unit = nullptr;
  CameraClass* camera = nullptr;
  int32_t viewport = -1;
  if (!guardedStep("TViewPortList.SetViewPort: (2)", [&] {
        if (!gEngine) throw std::runtime_error("no render root");
        unit = TBaseRenderUnit::Create<MultiroleBRUClass>(gEngine);
        gEngine->AddChild(unit);
        // The count is read before AddViewport, so it is the number of viewports made earlier:
        // with 3 present, the unit "bob" gets the camera "bob_3".
        camera = new CameraClass(name + "_" + IntToText(gEngine->GetViewports()->Count()));
        camera->EnableZoom(true);
        viewport = gEngine->GetViewports()->AddViewport(nullptr, nullptr);
        unit->SetViewportIndex(viewport);
        RE_InitViewportUnit(unit, unit, 0, 0);
        unit->SetName(name);
      }))
    return -1;
  TViewportClass* viewports = gEngine->GetViewports();
  const bool ok = [&] {
    switch (kind) {
      case VK_HEAD: {
        TMorphedAnimatedObjClass* head = nullptr;
        // The chain stops at the first step that fails, so no head is loaded before its camera is
        // bound, and the step number in the report tells how far the set-up came.
        return guardedStep("TViewPortList.SetViewPort: (3.1)", [&] { camera->SetFOV(kViewportFov); }) &&
               guardedStep("TViewPortList.SetViewPort: (3.2)",
                           [&] { viewports->SetViewportCamera(viewport, camera); }) &&
               guardedStep("TViewPortList.SetViewPort: (3.3)",
                           [&] { head = unit->AddHead(prefix + "Head", name, viewport); }) &&
               guardedStep("TViewPortList.SetViewPort: (3.4)",
                           [&] {
                             // A head made hidden, as PreloadMesh makes it, is not started here.
                             if (visible && head) head->Play(0.0f);
                           }) &&
               guardedStep("TViewPortList.SetViewPort: (3.5)", [&] {
                 if (head) head->SetLoop(loop);
               });
      }
      case VK_ITEM:
        return guardedStep("TViewPortList.SetViewPort: (4)", [&] {
          // An item turns over its page, as a ship preview does: a cleared
          // target would show it in a black box.
          unit->SetClearsTarget(false);
          camera->SetFOV(kViewportFov);
          viewports->SetViewportCamera(viewport, camera);
          TMorphedAnimatedObjClass* item = unit->AddItemModel(prefix + "Item", name, viewport);
          if (visible && item) item->Play(0.0f);
          // An item loops whatever the loop argument says; that argument counts for heads alone.
          if (item) item->SetLoop(true);
        });
      case VK_SHIP:
        return guardedStep("TViewPortList.SetViewPort: (5)", [&] {
          camera->SetFOV(kViewportFov);
          viewports->SetViewportCamera(viewport, camera);
          unit->CreateShipView(name, name, viewport);
        });
      default:  // a video: the clip comes with the node, and the camera stays unbound
        return true;
    }
  }();
  if (!ok) return -1;
  int32_t index = -1;
  guardedStep("TViewPortList.SetViewPort: (6)", [&] {
    units_.push_back({name, unit->Handle(), camera});
    // The new entry is the last one, so the first viewport gets index 0. If push_back throws,
    // index is still -1 and the caller sees a failure.
    index = Count() - 1;
  });
  return index;
}

int32_t TViewPortList::SetViewPort(const std::string& name, const RECT& rect, bool visible, int32_t list, int32_t kind,
                                   bool loop) {
  const std::string prefix = prefixOf(list);
  int32_t index = -1;
  if (!guardedStep("TViewPortList.SetViewPort: (1)", [&] { index = FindByName(name); })) return -1;
  // The name alone decides whether a unit is reused. For one that exists, list, kind and loop are
  // ignored: a name first made as a head stays a head even when a ship is asked for.
  if (index < 0) {
    index = create(name, prefix, visible, kind, loop);
    if (index < 0) return -1;
  } else if (!guardedStep("TViewPortList.SetViewPort: (7)", [&] {
               // A unit the render root let go is made again.
               if (!unitAt(index)) throw std::runtime_error("unit gone");
             })) {
    return -1;
  }
  guardedStep("TViewPortList.SetViewPort: (8)", [&] {
    TBaseRenderUnit* unit = unitAt(index);
    // The rectangle's edges become a position and a size: left 10, top 20, right 110, bottom 70
    // gives 10, 20, 100, 50.
    gEngine->GetViewports()->SetViewportRelative(
        unit->GetViewportIndex(), static_cast<float>(rect.left), static_cast<float>(rect.top),
        static_cast<float>(rect.right - rect.left), static_cast<float>(rect.bottom - rect.top));
    unit->SetVisibleTree(visible);
  });
  return index;
}

void TViewPortList::HideViewPort(int32_t index) {
  // A node without a unit holds -1 and may come here freely; GetViewPort would report that index
  // as a fault.
  if (index < 0) return;
  if (TBaseRenderUnit* unit = GetViewPort(index)) unit->SetVisibleTree(false);
}

void TViewPortList::DrawViewPort(int32_t index, const RECT& rect) {
  if (index < 0) return;
  auto* unit = dynamic_cast<MultiroleBRUClass*>(GetViewPort(index));
  if (!unit || !gEngine) return;
  // The box is set again at each draw, so a scene follows its node when the node moves or changes
  // size.
  gEngine->GetViewports()->SetViewportRelative(unit->GetViewportIndex(), static_cast<float>(rect.left),
                                               static_cast<float>(rect.top), static_cast<float>(rect.right - rect.left),
                                               static_cast<float>(rect.bottom - rect.top));
  unit->RenderToViewport();
}

void TViewPortList::PreloadMesh(const std::string& name, const std::string& listText, const std::string& kindText) {
  int32_t list = 0;
  if (listText == "self")
    list = 0;
  else if (listText == "ext")
    list = 1;
  else
    ReportError("procedure TViewPortList.PreloadMesh fault: wrong param _Object: " + listText, "mhl");
  // The position in this table is passed on as the TViewportKind value, so its order must match
  // the enum: "ship" is at 2, which is VK_SHIP.
  constexpr const char* kKinds[] = {"head", "item", "ship", "video"};
  int32_t kind = -1;
  for (int32_t i = 0; i < 4; ++i)
    if (kindText == kKinds[i]) kind = i;
  if (kind < 0) {
    ReportError("procedure TViewPortList.PreloadMesh fault: wrong param _Class: " + kindText, "mhl");
    kind = VK_HEAD;
  }
  // A viewport of that name is made already and may be on show (a page's
  // ship preview when a ship of that model joins the game): hiding it and
  // moving its box would blank the page's view.
  const int32_t made = FindByName(name);
  if (made >= 0 && unitAt(made)) return;
  SetViewPort(name, RECT{1, 1, 2, 2}, false, list, kind, true);
}

// A unit is chosen by its children: one child whose name contains the prefix is enough to discard
// the whole unit. The list entries stay, so the indexes that nodes hold do not shift.
void TViewPortList::ClearList(int32_t list) {
  const std::string prefix = prefixOf(list);
  for (int32_t i = 0; i < Count(); ++i) {
    TBaseRenderUnit* unit = unitAt(i);
    if (!unit) continue;
    for (int32_t c = 0; c < unit->ChildCount(); ++c) {
      TBaseRenderUnit* child = nullptr;
      if (unit->GetChild(c, child) && child && child->GetName().find(prefix) != std::string::npos) {
        unit->MarkDiscarded();
        break;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// TViewportNode

TViewportNode::~TViewportNode() {
  // The range is tested first because GetViewPort reports an index past the end as a fault.
  if (viewport_ >= 0 && gViewPortList && viewport_ < gViewPortList->Count()) gViewPortList->HideViewPort(viewport_);
}

void TViewportNode::SetContent(const std::string& name) {
  if (name == content_) return;
  // The name is kept even when no unit comes back, so setting it again does nothing; the content
  // has to change before a new request is made.
  content_ = name;
  // The old unit is hidden while viewport_ still points at it; after the reset below the node
  // could no longer reach it.
  if (gViewPortList) gViewPortList->HideViewPort(viewport_);
  viewport_ = -1;
  if (name.empty() || !gViewPortList) return;
  viewport_ =
      gViewPortList->SetViewPort(name, GetAbsoluteRect(), GetVisible(), 0, kind_ == 1 ? VK_SHIP : VK_HEAD, loop_);
}

void TViewportNode::Paint() {
  // The polygon is painted first, so the scene is drawn over its fill. At an opacity of 0.99 or
  // less the polygon is all that appears.
  TPolygonNode::Paint();
  // A fading node shows no scene.
  if (viewport_ >= 0 && gViewPortList && GetOpacity() > 0.99f)
    gViewPortList->DrawViewPort(viewport_, GetAbsoluteRect());
}

void TViewportNode::SetVisible(bool visible) {
  TPolygonNode::SetVisible(visible);
  // Without this a view made while hidden stayed empty for every later
  // content of the same name, which SetContent passes over.
  if (viewport_ < 0 || !gViewPortList || viewport_ >= gViewPortList->Count()) return;
  if (TBaseRenderUnit* unit = gViewPortList->GetViewPort(viewport_)) unit->SetVisibleTree(visible);
}

void TViewportNode::CopyTo(TSimpleNode* destination) {
  TPolygonNode::CopyTo(destination);
  auto* copy = dynamic_cast<TViewportNode*>(destination);
  if (!copy) return;
  // The kind must be in place before SetContent, which reads it when it asks for the unit. The
  // list finds the unit by name, so both nodes end up with the same index.
  copy->kind_ = kind_;
  copy->SetContent(content_);
}

bool TViewportNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TViewportNode", key, value, [&] {
    if (key == "VIEWPORT") {
      kind_ = 0;
      SetContent(value);
    } else if (key == "VIEWPORTSHIP") {
      kind_ = 1;
      SetContent(value);
    } else if (key == "LOOP") {
      // The flag is read when SetContent asks for a unit and matters just when that unit is first
      // made, so LOOP has to come before VIEWPORT to have an effect.
      loop_ = PropertyBool(value);
    } else {
      return false;
    }
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TPolygonNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TViewportNode::GetProperty(const std::string& name, std::string& value) {
  if (name == "--") {
    value.clear();
    return true;
  }
  return TPolygonNode::GetProperty(name, value);
}

namespace {

int engine_RegistryModel(lua_State* state) {
  const std::string list = ScriptArgText(state, 1);
  const std::string kind = ScriptArgText(state, 2);
  const std::string model = ScriptArgText(state, 3);
  return GuardedScriptWork("engine_RegistryModel fault", [&] {
    // The script gives list, kind and model, while PreloadMesh takes the model first. The 0
    // returned below means that Lua receives no results.
    if (gViewPortList) gViewPortList->PreloadMesh(model, list, kind);
    return 0;
  });
}

}  // namespace

void IE_RegisterViewportNodeClasses() {
  gClassManager->RegisterClass<TViewportNode>("TViewportNode");
}

void IE_RegisterViewportScriptFunctions() {
  RegisterScriptFunction<engine_RegistryModel>("engine_RegistryModel");
}
