/*
 * Serialises JSON in the stored and compact forms, loads JSON files while falling back on any
 * failure, and saves through the atomic file replace.
 */
#include "core/json_file.h"

#include <fstream>
#include <sstream>

#include "core/durable_file.h"

namespace tarnel {

std::string to_stored_json(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json load_json(const std::filesystem::path& path, const Json& fallback) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fallback;
  std::stringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return fallback;
  std::string text = buffer.str();
  // rfind at position 0 is a prefix test, so only a leading byte-order mark is removed.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  // With exceptions off, bad text gives a discarded value instead of a throw.
  Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return fallback;
  return parsed;
}

void save_json(const std::filesystem::path& path, const Json& value, std::optional<unsigned> mode) {
  write_file_atomically(path, to_stored_json(value), mode);
}

}  // namespace tarnel
