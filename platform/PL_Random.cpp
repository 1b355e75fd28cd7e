/*
 * Draws uniform numbers from two separate Mersenne Twister sequences with the same fixed start.
 * Seeding touches only the shared one, so effect draws neither shift its numbers nor restart with
 * it.
 */
#include "platform/PL_Random.h"

#include <chrono>
#include <cmath>
#include <random>

namespace {

std::mt19937& generator() {
  static std::mt19937 sequence(5489u);
  return sequence;
}

std::mt19937& effectGenerator() {
  static std::mt19937 sequence(5489u);
  return sequence;
}

}  // namespace

double Random() {
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator());
}

int32_t Random(int32_t range) {
  if (range <= 0) return 0;
  // Both bounds are included, hence range - 1: 6 gives 0 to 5.
  return std::uniform_int_distribution<int32_t>(0, range - 1)(generator());
}

void Randomize() {
  SetRandomSeed(static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}

void SetRandomSeed(uint32_t seed) {
  generator().seed(seed);
}

double EffectRandom() {
  return std::uniform_real_distribution<double>(0.0, 1.0)(effectGenerator());
}
