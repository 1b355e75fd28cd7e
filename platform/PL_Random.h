// The platform's uniform random generator: one shared sequence for the whole
// program, as the engine's sampling routines expect.
#pragma once

#include <cstdint>

double Random();                    // a real number in 0 ... 1 (1 excluded)
int32_t Random(int32_t range);      // a whole number 0 ... range - 1; 0 when range <= 0
void Randomize();                   // seeds the sequence from the clock
void SetRandomSeed(uint32_t seed);  // a repeatable sequence (tests, replays)

// A second sequence for what only shows (a particle's spread, size and life,
// a draw order's jitter, a lamp's flicker), so that how many effects play or
// how they look cannot move the fight, which draws from the shared one.
double EffectRandom();  // a real number in 0 ... 1 (1 excluded)
