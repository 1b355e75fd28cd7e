// The script benchmarks' Lua machine: the subsystems' script functions
// registered, a machine opened and made the program's own for the run, the
// one before given back at the end.
#pragma once

#include "app/Startup.h"
#include "core/LuaMachine.h"

class TBenchLuaMachine {
 public:
  TBenchLuaMachine() : previous_(gLuaMachine) {
    InstallSubsystems();
    machine_.Open();
    gLuaMachine = &machine_;
  }
  ~TBenchLuaMachine() { gLuaMachine = previous_; }
  TBenchLuaMachine(const TBenchLuaMachine&) = delete;
  TBenchLuaMachine& operator=(const TBenchLuaMachine&) = delete;

  TLuaMachine& operator*() { return machine_; }
  TLuaMachine* operator->() { return &machine_; }

 private:
  TLuaMachine* previous_;
  TLuaMachine machine_;
};
