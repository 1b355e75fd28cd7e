/*
 * Plays a clip in the base class's viewport unit and reacts when it ends. SetContent lets the base
 * find or make the unit, then hands that unit the node's end event; when the event fires,
 * OnClipEnd leaves a looping clip alone or records the end and empties the content. Setting the
 * callback changes just the loop flag and the event's text, so it works before or after the clip
 * is set.
 */
#include "interface/IE_VideoNode.h"

#include "core/ClassManager.h"
#include "core/Conversions.h"
#include "core/ge_events.h"
#include "core/ge_global.h"
#include "interface/IE_Tools.h"
#include "models/CM_Multirole.h"

namespace {

// Run when a clip ends before a CALLBACK was given.
const char* const kNoCallback =
    "log(\"VIDEOPLAYER Critical Error! \xD0\x9D\xD0\xB5 \xD1\x83\xD0\xBA\xD0\xB0\xD0\xB7\xD0\xB0\xD0\xBD "
    "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xB0\xD0\xBC\xD0\xB5\xD1\x82\xD1\x80 CALLBACK \")";

}  // namespace

TVideoNode::TVideoNode() {
  endEvent_ = ::CreateChild<TGameEvent>("videoEnd", nullptr);
  endEvent_->stringUpdate(kNoCallback);
  endEvent_->SetEventFunc([this](TEngineObject*, TEngineObject*) { OnClipEnd(); });
}

TVideoNode::~TVideoNode() {
  if (endEvent_) endEvent_->Free();
}

void TVideoNode::SetCallback(const std::string& text) {
  if (text == "LOOP") {
    // This loop_ is the class's own and hides the base's member: the LOOP property, handled by the
    // base, leaves it unchanged.
    loop_ = true;
    endEvent_->stringUpdate("");
  } else {
    loop_ = false;
    endEvent_->stringUpdate(text);
  }
}

void TVideoNode::SetContent(const std::string& name) {
  if (name == content_) return;
  TViewportNode::SetContent(name);
  if (!name.empty() && viewport_ >= 0 && gViewPortList)
    RE_SetVideoEvent(gViewPortList->GetViewPort(viewport_), endEvent_);
}

void TVideoNode::OnClipEnd() {
  if (loop_) return;
  finished = true;
  // Emptying the content also lets the same clip be set again, since SetContent passes over an
  // equal name.
  SetContent("");
  if (gTiTools) gTiTools->clampOn = true;
}

bool TVideoNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TVideoNode", key, value, [&] {
    if (key == "VIDEOCLIP") {
      kind_ = 0;
      SetContent(value);
    } else if (key == "CALLBACK") {
      SetCallback(value);
    } else {
      return false;
    }
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TViewportNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TVideoNode::GetProperty(const std::string& name, std::string& value) {
  return TViewportNode::GetProperty(name, value);
}

void IE_RegisterVideoNodeClasses() {
  gClassManager->RegisterClass<TVideoNode>("TVideoNode");
}
