/*
 * Reads, completes and writes the desktop settings JSON; the window loads the file, adds the
 * defaults and saves it back at start.
 */
#include "window/desktop_settings.h"

#include "core/json_file.h"
#include "window/desktop_options.h"

namespace tarnel {

Json load_desktop_cfg(const std::filesystem::path& file) {
  Json missing = Json::object();
  missing["first_run_done"] = false;
  Json loaded = load_json(file, missing);
  // A file holding valid JSON that is not an object, such as an array, also falls back to the
  // default.
  return loaded.is_object() ? loaded : missing;
}

Json with_desktop_defaults(Json cfg) {
  if (!cfg.is_object()) cfg = Json::object();
  // contains() keeps any value already present, even null or an empty string.
  if (!cfg.contains("update_manifest_url")) cfg["update_manifest_url"] = DEFAULT_UPDATE_MANIFEST_URL;
  if (!cfg.contains("github_repo")) cfg["github_repo"] = DEFAULT_GITHUB_REPO;
  if (!cfg.contains("ignore_update_version")) cfg["ignore_update_version"] = "";
  return cfg;
}

void save_desktop_cfg(const std::filesystem::path& file, const Json& cfg) { save_json(file, cfg); }

}  // namespace tarnel
