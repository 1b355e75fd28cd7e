// The render states a drawable sets before it is drawn and puts back after,
// built from flag words or added by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineObject.h"
#include "platform/d3d9/D3D9.h"

// Each flag is one bit, so a word is built by or-ing them: 0x1 | 0x8 | 0x20 | 0x10000 = 0x10029
// means depth test on, lighting off, depth writes off, clipping on. A state with none of its bits
// in the word gets no entry and is left as it is.
constexpr uint64_t RS_ZENABLE_ON = 0x1;
constexpr uint64_t RS_ZENABLE_OFF = 0x2;
constexpr uint64_t RS_LIGHTING_ON = 0x4;
constexpr uint64_t RS_LIGHTING_OFF = 0x8;
constexpr uint64_t RS_ZWRITE_ON = 0x10;
constexpr uint64_t RS_ZWRITE_OFF = 0x20;
constexpr uint64_t RS_DITHER_ON = 0x40;
constexpr uint64_t RS_DITHER_OFF = 0x80;
constexpr uint64_t RS_ALPHABLEND_ON = 0x100;
constexpr uint64_t RS_ALPHABLEND_OFF = 0x200;
constexpr uint64_t RS_SPECULAR_ON = 0x400;
constexpr uint64_t RS_SPECULAR_OFF = 0x800;
constexpr uint64_t RS_COLORVERTEX_ON = 0x1000;
constexpr uint64_t RS_COLORVERTEX_OFF = 0x2000;
constexpr uint64_t RS_NORMALIZE_ON = 0x4000;
constexpr uint64_t RS_NORMALIZE_OFF = 0x8000;
constexpr uint64_t RS_CLIPPING_ON = 0x10000;
constexpr uint64_t RS_CLIPPING_SCREEN = 0x20000;  // also switches clipping on
constexpr uint64_t RS_CULL_NONE = 0x40000;
constexpr uint64_t RS_CULL_CW = 0x80000;
constexpr uint64_t RS_CULL_CCW = 0x100000;

// State and name together identify an entry within a list.
struct TRSType {
  D3DRENDERSTATETYPE state;
  DWORD value;
  std::string name;  // empty for entries made from flag words
};

class IRenderStatesInterface : public virtual IEngineObject {
 public:
  // Adds to or overwrites the unnamed entries already listed and does not start afresh. Call
  // RemoveUnnamedStates first if the bits of an earlier word must not linger.
  virtual void SetStatesByFlags(uint64_t setFlags, uint64_t restoreFlags) = 0;
  virtual void AddState(D3DRENDERSTATETYPE state, DWORD value, const std::string& name) = 0;
  virtual void AddRestoreState(D3DRENDERSTATETYPE state, DWORD value, const std::string& name) = 0;
  // Drops the state under every name, entries from flag words included; the restore list is
  // untouched.
  virtual void RemoveState(D3DRENDERSTATETYPE state) = 0;
  virtual void RemoveRestoreState(D3DRENDERSTATETYPE state) = 0;
  virtual void ApplyStates() = 0;
  virtual void ApplyRestoreStates() = 0;
  virtual void RemoveStatesByName(const std::string& name) = 0;
  virtual void RemoveRestoreStatesByName(const std::string& name) = 0;
  // Clears both lists of entries with an empty name, which also takes in those passed to AddState
  // or AddRestoreState with "". Named entries stay.
  virtual void RemoveUnnamedStates() = 0;
};

class RenderStateManagerClass : public TEngineObject, public IRenderStatesInterface {
 public:
  explicit RenderStateManagerClass(IEngineObject* owner);  // linked both ways with the owner

  void SetStatesByFlags(uint64_t setFlags, uint64_t restoreFlags) override;
  void AddState(D3DRENDERSTATETYPE state, DWORD value, const std::string& name) override;
  void AddRestoreState(D3DRENDERSTATETYPE state, DWORD value, const std::string& name) override;
  void RemoveState(D3DRENDERSTATETYPE state) override;
  void RemoveRestoreState(D3DRENDERSTATETYPE state) override;
  void ApplyStates() override;
  void ApplyRestoreStates() override;
  void RemoveStatesByName(const std::string& name) override;
  void RemoveRestoreStatesByName(const std::string& name) override;
  void RemoveUnnamedStates() override;
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;

  // Nullptr until the first addition.
  const std::vector<TRSType>* SetList() const { return setList_.get(); }
  const std::vector<TRSType>* RestoreList() const { return restoreList_.get(); }
  IEngineObject* Owner() const { return owner_; }

 private:
  using List = std::unique_ptr<std::vector<TRSType>>;
  // Takes the list by reference because the first addition creates the vector.
  static void add(List& list, D3DRENDERSTATETYPE state, DWORD value, const std::string& name);
  static void apply(const List& list);

  // Not owned. Becomes nullptr once the owner reports its end, so callers of Owner() must expect
  // that.
  IEngineObject* owner_;
  List setList_;
  List restoreList_;
};
