/*
 * Builds identifiers from a prefix and random hexadecimal digits drawn from a per-thread
 * generator.
 */
#include "core/random_id.h"

#include <random>

namespace tarnel {

std::string random_id(const std::string& prefix, int digits) {
  // Each thread seeds its own engine once, so threads share no generator state.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::uniform_int_distribution<int> nibble(0, 15);
  std::string id = prefix;
  // A digit count of zero or less returns the prefix alone.
  for (int i = 0; i < digits; ++i) id += kHex[nibble(engine)];
  return id;
}

}  // namespace tarnel
