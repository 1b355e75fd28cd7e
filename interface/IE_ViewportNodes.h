// Viewport nodes: small 3-D scenes (a talking head, an item, a ship preview,
// a clip) each in a render unit of its own with its own viewport entry and
// camera, drawn into an interface node's rectangle while the tree is
// painted; and the list that makes, finds, places, draws and hides them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/IE_ImageNodes.h"
#include "platform/PL_WinTypes.h"

class CameraClass;
class TBaseRenderUnit;

enum TViewportKind : int32_t {
  VK_HEAD = 0,
  VK_ITEM = 1,
  VK_SHIP = 2,
  VK_VIDEO = 3,
};

class TViewPortList {
 public:
  TViewPortList() = default;
  ~TViewPortList();  // clears list 0, then list 1; the cameras go with it
  TViewPortList(const TViewPortList&) = delete;
  TViewPortList& operator=(const TViewPortList&) = delete;

  // The unit of that name, made on the first request (list 0 "vpSelf_", 1
  // "vpExt_"; kind TViewportKind), placed at the rectangle of the virtual
  // screen and shown or hidden; its index. Every step's fault is fatal.
  int32_t SetViewPort(const std::string& name, const RECT& rect, bool visible, int32_t list, int32_t kind, bool loop);
  int32_t FindByName(const std::string& name) const;  // -1 when none
  // Fatal for an index outside the list; nullptr once the render root freed it.
  TBaseRenderUnit* GetViewPort(int32_t index);
  void HideViewPort(int32_t index);                    // nothing for -1
  void DrawViewPort(int32_t index, const RECT& rect);  // placed, then drawn now
  // list "self" or "ext", kind "head", "item", "ship" or "video": made
  // hidden at (1, 1)-(2, 2), ready for a later viewport of that name; one
  // made already keeps its box and its showing.
  void PreloadMesh(const std::string& name, const std::string& listText, const std::string& kindText);
  // Every unit holding a part of the list's prefix is discarded.
  void ClearList(int32_t list);
  int32_t Count() const { return static_cast<int32_t>(units_.size()); }

 private:
  struct TUnit {
    std::string name;
    uint32_t handle = 0;  // the render root owns the unit
    CameraClass* camera = nullptr;
  };
  TBaseRenderUnit* unitAt(int32_t index) const;
  int32_t create(const std::string& name, const std::string& prefix, bool visible, int32_t kind, bool loop);

  std::vector<TUnit> units_;
};

extern TViewPortList* gViewPortList;

// A polygon showing a viewport unit in its rectangle while it is opaque.
class TViewportNode : public TPolygonNode {
 public:
  void CopyTo(TSimpleNode* destination) override;  // the same kind and unit
  bool SetProperty(const std::string& name, const std::string& value) override;
  bool GetProperty(const std::string& name, std::string& value) override;
  void Paint() override;
  void SetVisible(bool visible) override;  // the unit shows and hides with the node

  // Hides the current unit; a name shows its unit (made on first request),
  // the empty name leaves the node without one.
  virtual void SetContent(const std::string& name);
  const std::string& GetContent() const { return content_; }
  int32_t GetViewport() const { return viewport_; }

 protected:
  ~TViewportNode() override;  // the unit hidden

  std::string content_;
  int32_t viewport_ = -1;
  uint8_t kind_ = 0;  // 0 VIEWPORT (a head), 1 VIEWPORTSHIP
  bool loop_ = true;
};

void IE_RegisterViewportNodeClasses();
// engine_RegistryModel (list, class, model): TViewPortList.PreloadMesh.
void IE_RegisterViewportScriptFunctions();
