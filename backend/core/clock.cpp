#include "core/clock.h"

#include <cstdio>

namespace tarnel {

std::string format_iso(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return buf;
}

std::string now_iso() {
  // localtime_r is the costly part; busy run logs ask many times a second, so keep the last second.
  thread_local std::time_t cached_second = -1;
  thread_local std::string cached_text;
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    cached_text = format_iso(now);
    cached_second = now;
  }
  return cached_text;
}

}  // namespace tarnel
