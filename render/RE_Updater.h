// Updaters: objects that animate on their own clock, ticked once per frame by
// the core, either in fixed 20 ms steps that carry the remainder to the next
// frame or once with the whole frame time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/EngineObject.h"

class IUpdatableInterface : public virtual IEngineObject {
 public:
  virtual void Tick(float dt) = 0;  // one step, milliseconds
  virtual void AfterTick() = 0;     // after every client had its Tick
  virtual TEngineObject* _GetSelf() = 0;
};

class IUpdaterTicks : public virtual IEngineObject {
 public:
  virtual void Register(IUpdatableInterface* client) = 0;
  virtual void Unregister(IUpdatableInterface* client) = 0;
  virtual bool IsRegistered(IUpdatableInterface* client) = 0;
  // Returns the number of list entries before packing; steps (when given)
  // receives the number of Tick passes run.
  virtual int32_t Update(int32_t* steps, float dt) = 0;
};

class UpdaterClass : public TEngineObject, public IUpdaterTicks {
 public:
  void Register(IUpdatableInterface* client) override;
  void Unregister(IUpdatableInterface* client) override;
  bool IsRegistered(IUpdatableInterface* client) override;
  int32_t Update(int32_t* steps, float dt) override { return UpdateFixedStep(steps, dt); }
  void Message(IEngineObject* sender, int32_t msg, int32_t param) override;
  void Free() override;  // fatal while clients remain

  int32_t UpdateFixedStep(int32_t* steps, float dt);
  int32_t UpdateOnce(int32_t* steps, float dt);
  int32_t Remainder() const { return remainder_; }
  size_t EntryCount() const { return clientList_.size(); }  // nil slots included

 private:
  void tickPass(float dt);
  void afterTickPass();
  int32_t countAndPack();
  void emptySlot(size_t index);

  std::vector<IUpdatableInterface*> clientList_;  // as registered: the passes call them without a cast
  int32_t step_ = 20;
  int32_t remainder_ = 0;
  bool needsPack_ = false;
  int32_t passDepth_ = 0;  // slots are only emptied, never removed, while a pass walks the list
};

class UpdaterManagerClass : public TEngineObject, public IUpdaterTicks {
 public:
  explicit UpdaterManagerClass(IEngineObject* owner);

  void Register(IUpdatableInterface* client) override;
  void Unregister(IUpdatableInterface* client) override;
  bool IsRegistered(IUpdatableInterface* client) override;
  int32_t Update(int32_t* steps, float dt) override;
  void Free() override;  // frees the buckets too

  UpdaterClass* General() const { return general_; }
  UpdaterClass* Bullets() const { return bullets_; }
  UpdaterClass* Scenes() const { return scenes_; }
  UpdaterClass* Morphed() const { return morphed_; }
  UpdaterClass* KeyAnimations() const { return keyAnimations_; }

 private:
  std::array<UpdaterClass*, 5> buckets() const { return {general_, bullets_, scenes_, morphed_, keyAnimations_}; }

  UpdaterClass* general_;
  UpdaterClass* bullets_;
  UpdaterClass* scenes_;
  UpdaterClass* morphed_;
  UpdaterClass* keyAnimations_;
};

extern IUpdaterTicks* gUpdaterManager;
