/*
 * Runs timed titles as a chain of fade callbacks. Show sets the first pause and duration and
 * starts the fade-in, its completion sets up the fade-out, and the end of that closes the showing.
 * The typewriter hooks into the same chain: the completed fade-in prepares the character
 * boundaries, and Tick then reveals the text by elapsed time.
 */
#include "interface/IE_TitleNodes.h"

#include <algorithm>

#include "core/ClassManager.h"
#include "core/Conversions.h"

namespace {

// Byte length of the UTF-8 sequence a lead byte starts; stray bytes count one.
size_t sequenceLength(unsigned char lead) {
  // A lead byte of 0xD0 gives 2 and one of 0xE2 gives 3.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

bool TTitleNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TTitleNode", key, value, [&] {
    if (key == "FADEINTIME")
      fadeInTime_ = PropertyInt(value);
    else if (key == "FADEOUTTIME")
      fadeOutTime_ = PropertyInt(value);
    else if (key == "ACTIVATIONTIME")
      activationTime_ = PropertyInt(value);
    else if (key == "SHOWTIME")
      showTime_ = PropertyInt(value);
    else
      return false;
    return true;
  });
  // Names not handled here go to the base class in their original spelling, not upper-cased.
  if (outcome == TPropertyOutcome::NotOwn) return TLabelNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

bool TTitleNode::GetProperty(const std::string& name, std::string& value) {
  if (name == "--") {
    value.clear();
    return true;
  }
  return TLabelNode::GetProperty(name, value);
}

void TTitleNode::ExeMethod(const std::string& command) {
  if (command == "SHOW")
    Show();
  else
    TLabelNode::ExeMethod(command);
}

void TTitleNode::Show() {
  alphaPause_ = activationTime_;
  alphaTime_ = fadeInTime_;
  ticked_ = true;
  showing_ = true;
  FadeIn();
  // Children that are not titles are passed over. Show is virtual, so a typewriter child also
  // empties its label, and each title passes the call on to its own children.
  for (int32_t i = GetChildCount() - 1; i >= 0; --i)
    if (auto* title = dynamic_cast<TTitleNode*>(GetChild(i))) title->Show();
}

void TTitleNode::FadeInComplete() {
  // The flag separates a fade started by Show from any other fade-in, which must not lead to a
  // fade-out by itself.
  if (showing_) {
    alphaPause_ = showTime_;
    alphaTime_ = fadeOutTime_;
    FadeOut();
  }
  TLabelNode::FadeInComplete();
  opacityType_ = OT_SELF;
}

void TTitleNode::FadeOutComplete() {
  if (showing_) {
    showing_ = false;
    ticked_ = false;
  }
  TLabelNode::FadeOutComplete();
}

bool TTypeNode::SetProperty(const std::string& name, const std::string& value) {
  const std::string key = UpperCase(name);
  const TPropertyOutcome outcome = GuardSetProperty("TTypeNode", key, value, [&] {
    if (key == "TEXT")
      textToType_ = value;
    else if (key == "TYPETIME")
      typeTime_ = PropertyInt(value);
    else
      return false;
    return true;
  });
  if (outcome == TPropertyOutcome::NotOwn) return TTitleNode::SetProperty(name, value);
  return outcome == TPropertyOutcome::Handled;
}

void TTypeNode::Show() {
  TTitleNode::Show();
  SetText("");
}

void TTypeNode::FadeInComplete() {
  // Typing starts together with the show time, not before it: 20 characters at the default 100 ms
  // take 2000 ms, longer than the default SHOWTIME of 800.
  startTyping();
  TTitleNode::FadeInComplete();
}

void TTypeNode::startTyping() {
  // The label's own decoding ("@...@" texts, the masked mode) gives the text
  // revealed; it is then cut by characters, never inside a sequence.
  SetText(textToType_);
  decoded_ = text_;
  unitEnds_.clear();
  const size_t size = decoded_.size();
  auto after = [&](size_t at) { return std::min(size, at + sequenceLength(static_cast<unsigned char>(decoded_[at]))); };
  // For "#1ab" the ends are 3 and 4: the first step shows "#1a", the second adds "b". A pair with
  // nothing after it forms a last step of its own. The clamp in the helper keeps a cut-off
  // sequence from running past the end.
  for (size_t at = 0; at < size;) {
    // Markup pairs come with the character they colour, so every step shows one.
    while (at + 1 < size && decoded_[at] == '#') at = after(at + 1);
    if (at < size) at = after(at);
    unitEnds_.push_back(at);
  }
  layOut("");
  typedTime_ = 0;
  typing_ = true;
}

void TTypeNode::Tick(int32_t ms) {
  TTitleNode::Tick(ms);
  // The base Tick may have released the node, so this is checked before its text is touched.
  if (!typing_ || IsReleased()) return;
  typedTime_ += ms;
  const size_t total = unitEnds_.size();
  // Counted from the total time, so a long tick reveals several characters at once: 250 ms at 100
  // ms each gives 2.
  const size_t shown = typeTime_ > 0 ? std::min(total, static_cast<size_t>(typedTime_ / typeTime_)) : total;
  const size_t bytes = shown == 0 ? 0 : unitEnds_[shown - 1];
  // The label is laid out again only when the visible length changes, not on each tick.
  if (bytes != text_.size()) layOut(decoded_.substr(0, bytes));
  if (shown == total) typing_ = false;
}

void IE_RegisterTitleNodeClasses() {
  gClassManager->RegisterClass<TTitleNode>("TTitleNode");
  gClassManager->RegisterClass<TTypeNode>("TTypeNode");
}
