/*
 * Draws integers from one process-wide generator, seeded from the system at first use; SeedRandom
 * restarts it on a repeatable sequence.
 */
#include "platform/system/random.h"

#include <random>

namespace plat {

namespace {
std::mt19937& Engine() {
  static std::mt19937 e{std::random_device{}()};
  return e;
}
}  // namespace

int Rand(int lo, int hi) {
  // The distribution requires lo <= hi; Rand(5, 1) therefore draws from 1 to 5.
  if (hi < lo) std::swap(lo, hi);
  return std::uniform_int_distribution<int>(lo, hi)(Engine());
}

void SeedRandom(unsigned int seed) { Engine().seed(seed); }

}  // namespace plat
