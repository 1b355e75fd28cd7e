// The model cache: every model file is parsed once into a CMTreeClass that
// all who ask for the same file name share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "models/CM_Parser.h"
#include "render/RE_LOD.h"

class TRenderObject;

// Flags of CMTreeClass::CreateRO and CreateLODList (bits of the low word).
constexpr uint64_t CMRO_UNSCALE = 0x1;       // vertices: divide out the object matrix's scale
constexpr uint64_t CMRO_UNPIVOT = 0x2;       // vertices: subtract the object's pivot
constexpr uint64_t CMRO_UNROTATE = 0x4;      // vertices and normals: undo the object's rotation
constexpr uint64_t CMRO_INVERSE = 0x8;       // vertices: the whole inverse matrix (1, 2 and 4 ignored)
constexpr uint64_t CMRO_LIGHTINGOFF = 0x10;  // draw with lighting off
constexpr uint64_t CMRO_ZWRITEOFF = 0x20;    // draw with depth writes off
constexpr uint64_t CMRO_SPECULAR = 0x40;     // draw with specular on, set off again after
constexpr uint64_t CMRO_DEFAULTPOOL = 0x80;  // vertex buffer in the default pool (else managed)
constexpr uint64_t CMRO_SYSTEMMEM = 0x100;   // vertex buffer in system memory (without CMRO_DEFAULTPOOL)
constexpr uint64_t CMRO_DYNAMIC = 0x200;     // dynamic usage
constexpr uint64_t CMRO_WRITEONLY = 0x400;   // write-only usage
constexpr uint64_t CMRO_MORPH = 0x20000000;  // CreateMorphRO: blend on the processor (else vertex shader)

struct CMTreeClassManageStruct {
  std::string fileName;  // exactly as the first caller passed it
  CMTreeClass* cmtree = nullptr;
};

// Trees are shared by several holders (a unit and its copies, two units of
// one model), so each tree counts its holders: every GetCMTree and every
// CMTreeClass::Hold adds one, every CMTreeClass::Destroy lets one go, and
// the tree is freed only when the last holder lets go. A freed tree leaves
// the cache, so the next GetCMTree reads its file again.
class CMTreeManagerClass {
 public:
  CMTreeManagerClass() = default;
  CMTreeManagerClass(const CMTreeManagerClass&) = delete;
  CMTreeManagerClass& operator=(const CMTreeManagerClass&) = delete;

  // The cached tree whose name equals `fileName` ignoring case; on a miss the
  // file is loaded (fatal when it cannot be) and cached under that name. The
  // caller becomes one of the tree's holders.
  CMTreeClass* GetCMTree(const std::string& fileName);
  // Takes the tree out of the cache, so the next request reads the file
  // again, and lets go of the caller's hold; holders left keep the tree.
  // Fatal when no tree of that name is cached.
  void ReleaseCMTree(const std::string& fileName);

  const std::vector<CMTreeClassManageStruct>& Records() const { return records_; }
  // Render objects made from models live until the program ends, even when
  // the tree that made them is freed.
  void KeepRenderObject(TRenderObject* renderObject) { renderObjects_.push_back(renderObject); }

 private:
  friend class CMTreeClass;
  void removeRecord(const CMTreeClass* tree);

  std::vector<CMTreeClassManageStruct> records_;
  std::vector<TRenderObject*> renderObjects_;
};

// Made at start-up and never emptied: models stay cached to the end.
extern CMTreeManagerClass* gCMTreeManager;
