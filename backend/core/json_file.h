#pragma once
#include <filesystem>
#include <optional>

#include "core/json.h"

namespace tarnel {

// The stored form: two-space indent, non-ASCII as is, no newline after the last bracket.
std::string to_stored_json(const Json& value);

// Compact UTF-8 JSON text, as answers are sent; invalid UTF-8 in strings is replaced, not refused.
std::string dump_compact(const Json& value);

// The parsed file, or `fallback` when it is missing, unreadable or malformed. Never throws; a
// leading UTF-8 byte-order mark is skipped.
Json load_json(const std::filesystem::path& path, const Json& fallback);

// Replaces the file atomically in the stored form; errors propagate and leave the old file intact.
void save_json(const std::filesystem::path& path, const Json& value, std::optional<unsigned> mode = std::nullopt);

}  // namespace tarnel
