// TiTools: the interpreter of interface description commands, text width and
// the texture count of the tree.
#include <cmath>
#include <new>
#include <set>

#include "core/Conversions.h"
#include "core/Logs.h"
#include "interface/IE_DeskTop.h"
#include "interface/IE_ImageNodes.h"
#include "interface/IE_SensNode.h"
#include "interface/IE_TextLayer.h"
#include "interface/IE_Tools.h"
#include "render/RE_TextureManager.h"

namespace {

// Used when insert gives no class, that is, with fewer than five tokens.
constexpr const char* kDefaultInsertClass = "TMegaButton";

// The command could not be carried out as given (missing tokens, a node of
// the wrong kind): reported as the unknown error.
struct TScriptFailure {};

std::string joinedTokens(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& token : tokens) text += token + "\n";
  return text;
}

// A null node fails the cast too, so the result can be used without a check.
TScriptNode* scriptNode(TSimpleNode* node) {
  auto* script = dynamic_cast<TScriptNode*>(node);
  if (!script) throw TScriptFailure();
  return script;
}

// Missing tokens end the command through the exception, which RunScript catches and reports. The
// reference points into the caller's list and lives only as long as that list.
const std::string& token(const std::vector<std::string>& tokens, size_t index) {
  if (index >= tokens.size()) throw TScriptFailure();
  return tokens[index];
}

// A node through the desktop's lookup, with its report; fault set when none.
TSimpleNode* lookUp(uint8_t& fault, const std::string& name) {
  if (!gDeskTop) throw TScriptFailure();
  return gDeskTop->GetChild(fault, name, true);
}

// A released node hides its whole subtree from the count. Textures are told apart by GetSelf, so
// two image nodes that share one give one counted texture and one duplicate.
void walkImages(TSimpleNode* node, std::set<TEngineObject*>& seen, int64_t& bits, int32_t& duplicates) {
  if (node->IsReleased()) return;
  if (auto* image = dynamic_cast<TImageNode*>(node)) {
    if (IZkTexture* texture = image->GetTexture()) {
      if (seen.insert(texture->GetSelf()).second) {
        const D3DSURFACE_DESC desc = texture->GetSurfaceDesc();
        // Counted in 64 bits: a single 8192 by 8192 texture already makes 2147483648 bits, one
        // more than an int32 can hold. A 256 by 128 texture adds 1048576 bits, or 131072 bytes.
        bits += int64_t(desc.Width) * int64_t(desc.Height) * 32;
      } else {
        ++duplicates;
      }
    }
  }
  for (int32_t i = 0; i < node->GetChildCount(); ++i) walkImages(node->GetChild(i), seen, bits, duplicates);
}

}  // namespace

// The token count picks the form first: one token runs a method or hook, two set a property, and
// anything else is read by its keyword. Failed lookups report a numbered fault and return;
// malformed commands throw TScriptFailure and are reported with all their tokens. Steps done
// before a failure are not undone.
void TiTools::RunScript(uint8_t& fault, const std::vector<std::string>& tokens) {
  fault = 0;
  const size_t count = tokens.size();
  try {
    if (count == 1) {
      const std::string& command = tokens[0];
      const size_t separator = command.find("::");
      // Without "::" the command belongs to the node whose hook ran last; with it, "menu::Show"
      // means Show of the node menu.
      if (separator == std::string::npos) {
        TSimpleNode* node = lookUp(fault, currentControl);
        if (!node) return Fault("TDesktop.RunScript fault. 1", 1);
        scriptNode(node)->RunByName(command);
        return;
      }
      const std::string control = command.substr(0, separator);
      const std::string method = command.substr(separator + 2);
      if (UpperCase(control) == "INHERITED") {
        // The pattern's hook, run for the node whose hook is running.
        TSimpleNode* node = lookUp(fault, currentControl);
        if (!node) return Fault("TDesktop.RunScript fault. 2", 1);
        TSimpleNode* pattern = node->GetPattern();
        if (!pattern) throw TScriptFailure();
        std::string text;
        // A pattern without that property is no error: the command does nothing.
        if (!pattern->GetProperty(UpperCase(method), text)) return;
        // The text comes from the pattern but runs on the current node, so the inherited hook acts
        // on the node that asked for it and not on the pattern.
        TSimpleNode* runner = gDeskTop->FindFromRoot(currentControl, false);
        if (!runner) throw TScriptFailure();
        scriptNode(runner)->RunHook(text);
        return;
      }
      TSimpleNode* node = lookUp(fault, control);
      if (!node) return Fault("TDesktop.RunScript fault. 3", 1);
      scriptNode(node)->RunByName(method);
      return;
    }

    // A delete command also has two tokens, so it is kept out here; otherwise it would set a
    // property called "delete".
    if (count == 2 && tokens[0] != "delete") {
      const size_t separator = tokens[0].find("::");
      // "menu::Top" with "5" sets Top on menu; plain "Top" with "5" sets it on currentControl.
      const std::string control = separator == std::string::npos ? currentControl : tokens[0].substr(0, separator);
      const std::string property = separator == std::string::npos ? tokens[0] : tokens[0].substr(separator + 2);
      TSimpleNode* node = lookUp(fault, control);
      if (!node) return Fault("TDesktop.RunScript fault. 4", 1);
      node->SetProperty(property, tokens[1]);
      return;
    }

    // An empty command also arrives here and fails on this token.
    const std::string& keyword = token(tokens, 0);
    if (keyword == "delete") {
      TSimpleNode* node = lookUp(fault, token(tokens, 1));
      if (!node) return Fault("TDesktop.RunScript fault. 5", 1);
      node->Release();
    } else if (keyword == "update") {
      TSimpleNode* node = lookUp(fault, token(tokens, 1));
      if (!node) return Fault("TDesktop.RunScript fault. 6", 1);
      // Names and values alternate from the third token on. A name without a value throws, but the
      // pairs before it have already been set.
      for (size_t i = 2; i < count; i += 2) {
        // A setting may run hooks that release the node.
        if (node->IsReleased()) break;
        node->SetProperty(tokens[i], token(tokens, i + 1));
      }
    } else if (keyword == "insert") {
      // The order is insert, name, parent, then an optional pattern and an optional class. To give
      // a class without a pattern, the fourth token must be empty.
      const std::string& name = token(tokens, 1);
      TSimpleNode* parent = lookUp(fault, token(tokens, 2));
      if (!parent) return Fault("TDesktop.RunScript fault. 7", 1);
      // A flag of its own, so that the normal case of a name not yet taken does not show up in the
      // caller's fault. A name already taken ends the insert quietly.
      uint8_t found = 0;
      if (parent->ChildByName(found, name, false)) return;
      bool wrongClass = false;
      TSimpleNode* node = TSimpleNode::MakeNode(count > 4 ? tokens[4] : kDefaultInsertClass, wrongClass);
      if (!node) {
        if (wrongClass) throw TScriptFailure();
        return;
      }
      // Set before CopyTo, because a copied property may look for siblings through the parent, as
      // a variator's NEXTVAR does. Until AddChild the parent does not hold the node, so the
      // failure paths below must free it.
      node->SetParent(parent);
      TSimpleNode* pattern = nullptr;
      if (count > 3 && !tokens[3].empty()) {
        pattern = lookUp(fault, tokens[3]);
        if (!pattern) {
          node->Free();
          return Fault("TDesktop.RunScript fault. 8", 1);
        }
      }
      // Checked with the pattern and before it is copied, so a tree that would grow too deep is
      // refused before anything is built.
      if (!parent->RoomForChild(pattern)) {
        node->Free();
        return Fault("TDesktop.RunScript fault: the tree would be deeper than " + IntToText(TSimpleNode::kMaxDepth) +
                         " levels at " + name,
                     1);
      }
      if (pattern) {
        pattern->CopyTo(node);
        node->SetPattern(pattern);
      }
      // Set after the copy so that the given name stands whatever the pattern brought along. The
      // node joins the tree last, when it is complete.
      node->SetName(name);
      parent->AddChild(node, false);
    } else {
      ReportError("TiTools.RunScript fault - incorrect command: " + keyword, "m");
    }
  } catch (const TScriptFailure&) {
    ReportError("TiTools.RunScript fault. Unknow error. Script: " + joinedTokens(tokens), "m");
  } catch (const std::bad_alloc&) {
    ReportError("TiTools.RunScript fault. Unknow error. Script: " + joinedTokens(tokens), "m");
  }
}

int32_t TiTools::TextWidth(const std::u16string& text, float size) {
  if (!gTextLayer) {
    ReportError("TiTools.TextWidth: no text layer", "mhl");
    return 0;
  }
  const float width = gTextLayer->GetLineWidth(text, size);
  // The fraction is cut off, so 12.9 gives 12. An infinite or NaN width becomes 0, since casting
  // it would be undefined.
  return std::isfinite(width) ? static_cast<int32_t>(width) : 0;
}

// Counts afresh on each call and overwrites the three totals; without a desktop they all become 0.
void TiTools::CountTextureMemory() {
  std::set<TEngineObject*> seen;
  int64_t bits = 0;
  int32_t duplicates = 0;
  if (gDeskTop) walkImages(gDeskTop, seen, bits, duplicates);
  textureMemory = static_cast<int32_t>(bits / 8);
  textureCount = static_cast<int32_t>(seen.size());
  duplicateTextureCount = duplicates;
}
