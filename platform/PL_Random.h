// The platform's uniform random generator: one shared sequence for the whole
// program, as the engine's sampling routines expect.
#pragma once

#include <cstdint>

double Random();                    // a real number in 0 ... 1 (1 excluded)
int32_t Random(int32_t range);      // a whole number 0 ... range - 1; 0 when range <= 0
void Randomize();                   // seeds the sequence from the clock
void SetRandomSeed(uint32_t seed);  // a repeatable sequence (tests, replays)
