#pragma once
#include <filesystem>

#include "core/json.h"

namespace tarnel {

// config/desktop_ui.json. A missing, unreadable or non-object file reads as {"first_run_done": false}.
Json load_desktop_cfg(const std::filesystem::path& file);
// Adds each missing update key with its default, keeping the order of the keys already there.
Json with_desktop_defaults(Json cfg);
// Writes atomically, creating the config directory; errors propagate.
void save_desktop_cfg(const std::filesystem::path& file, const Json& cfg);

}  // namespace tarnel
