/*
 * Moves the interface cursor and keeps one image of the cursor layer shown at its place. Init must
 * bind the layer first; until then SetCursorIndex does nothing and UpdateNode finds no image.
 * Motion enters through Move or MoveTo, which tell the scripts and then place the image, while
 * SetCursorIndex and Change swap it. Nodes are kept as handles and looked up again at each use, in
 * the sequencer too.
 */
#include "interface/IE_Cursor.h"

#include <algorithm>
#include <cmath>

#include "core/Conversions.h"
#include "core/EngineObject.h"
#include "core/Logs.h"
#include "core/LuaMachine.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_LabelNodes.h"
#include "interface/IE_Tools.h"

TICursor* gCursor = new TICursor();
TCursorSequencer* gCursorSequencer = new TCursorSequencer();

namespace {

// A desktop node of the expected class; a wrong class is as good as missing.
TMegaButton* desktopButton(const std::string& name) {
  if (!gDeskTop) return nullptr;
  uint8_t fault = 0;
  return dynamic_cast<TMegaButton*>(gDeskTop->GetChild(fault, name, true));
}

// Handle 0 stands for no node, so the result of a failed lookup or cast can be stored as it is.
uint32_t handleOf(const TEngineObject* object) {
  return object ? object->Handle() : 0;
}

void setShown(TSimpleNode* node, bool shown) {
  if (auto* sensitive = dynamic_cast<TSensNode*>(node)) {
    sensitive->SetVisible(shown);
    sensitive->SetTicked(shown);
  }
}

}  // namespace

// The stored place goes on moving while cursor 1 reports the centre, so selecting another cursor
// shows its image where the motion has led.
int32_t TICursor::GetX() const {
  return cursorIndex_ == 1 ? kCentreX : static_cast<int32_t>(x_);
}

int32_t TICursor::GetY() const {
  return cursorIndex_ == 1 ? kCentreY : static_cast<int32_t>(y_);
}

void TICursor::Move(float dx, float dy) {
  MoveTo(x_ + dx, y_ + dy);
}

void TICursor::MoveTo(float x, float y) {
  x_ = std::clamp(x, 0.0f, 1023.0f);
  y_ = std::clamp(y, 0.0f, 767.0f);
  if (gLuaMachine) gLuaMachine->RunCommand("iCursor.SetPos(" + IntToText(GetX()) + "," + IntToText(GetY()) + ")");
  UpdateNode();
}

void TICursor::SetX(int32_t x) {
  x_ = static_cast<float>(x);
  UpdateNode();
}

void TICursor::SetY(int32_t y) {
  y_ = static_cast<float>(y);
  UpdateNode();
}

// Uses the stored place, not GetX and GetY, so it can grow while cursor 1 reports the centre. From
// (811, 383) to (511, 383) it gives 300.
int32_t TICursor::GetDistance(int32_t px, int32_t py) const {
  return static_cast<int32_t>(std::hypot(x_ - static_cast<float>(px), y_ - static_cast<float>(py)));
}

TMegaButton* TICursor::layer() const {
  return HandleTo<TMegaButton>(layerHandle_);
}

TRectNode* TICursor::node() const {
  return HandleTo<TRectNode>(nodeHandle_);
}

void TICursor::Init() {
  TMegaButton* bound = desktopButton("CursorLayer");
  // Binding the same layer again keeps the selection; SetCursorIndex(0) then returns early if
  // image 0 is already chosen.
  if (handleOf(bound) != layerHandle_) {
    // The images selected before went with the old layer.
    cursorIndex_ = -1;
    nodeHandle_ = 0;
  }
  layerHandle_ = handleOf(bound);
  if (!bound || bound->GetChildCount() == 0) {
    ReportError("TICursor.Init fault: no cursor to load", "mhl");
    return;
  }
  SetCursorIndex(0);
}

void TICursor::SetCursorIndex(int32_t index) {
  TMegaButton* images = layer();
  if (index == cursorIndex_ || !images) return;
  // Stored before UpdateNode because GetX and GetY depend on it. The image is placed before it is
  // shown, so it does not appear at its old place.
  cursorIndex_ = index;
  TRectNode* selected = dynamic_cast<TRectNode*>(images->GetChild(index));
  nodeHandle_ = handleOf(selected);
  UpdateNode();
  for (int32_t child = 0; child < images->GetChildCount(); ++child) setShown(images->GetChild(child), false);
  setShown(selected, true);
}

void TICursor::Change(const std::string& name) {
  if (name == cursorName_) return;
  cursorName_ = name;
  if (TMegaButton* images = layer())
    for (int32_t child = 0; child < images->GetChildCount(); ++child)
      if (images->GetChild(child)->GetName() == name) {
        SetCursorIndex(child);
        return;
      }
  ReportError("TICursor.Change fault: wrong cursor name - " + name, "mh");
}

void TICursor::UpdateNode() {
  TRectNode* selected = node();
  if (!selected) return;
  selected->SetLeft(GetX());
  selected->SetTop(GetY());
}

void TICursor::Hide() {
  if (TMegaButton* images = layer()) images->SetVisible(false);
}

void TICursor::Show() {
  if (TMegaButton* images = layer()) images->SetVisible(true);
}

void TCursorSequencer::Init() {
  TMegaButton* layer = desktopButton("SequencerLayer");
  layerHandle_ = handleOf(layer);
  for (int32_t number = 1; number <= kElements; ++number) {
    TSimpleNode* found = nullptr;
    if (layer) {
      uint8_t fault = 0;
      found = layer->ChildByName(fault, "Sequencer_" + IntToText(number), false);
    }
    elementHandles_[number - 1] = handleOf(dynamic_cast<TMegaButton*>(found));
    // Checked for each element, so a missing layer gives seven faults, one per number.
    if (!elementHandles_[number - 1]) {
      const std::string text = "TCursorSequencer.Init fault: sequencer element not found";
      if (gTiTools)
        gTiTools->Fault(text, 2);
      else
        ReportError(text, "mh");
    }
  }
}

void TCursorSequencer::Show() {
  setShown(HandleTo<TMegaButton>(layerHandle_), true);
}

void TCursorSequencer::Hide() {
  setShown(HandleTo<TMegaButton>(layerHandle_), false);
}

// Numbers start at 1 and the array at 0: number 7 reads slot 6, while 0 and 8 give nullptr without
// touching the array.
TMegaButton* TCursorSequencer::GetElement(int32_t number) const {
  return number >= 1 && number <= kElements ? HandleTo<TMegaButton>(elementHandles_[number - 1]) : nullptr;
}
