#pragma once

namespace plat {

// A random integer from lo to hi, both inclusive.
int Rand(int lo, int hi);
void SeedRandom(unsigned int seed);

}  // namespace plat
