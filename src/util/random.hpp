#pragma once
// Random texts for secrets and password salts.

#include <cstddef>
#include <string>

namespace pellix::util {

// n characters drawn uniformly from a-z, A-Z, 0-9 out of a cryptographic
// source. Safe to call from any thread.
std::string GenRandStr(std::size_t n);

// n bytes from the same cryptographic source. Safe to call from any thread.
void FillRandom(unsigned char* buf, std::size_t n);

}  // namespace pellix::util
