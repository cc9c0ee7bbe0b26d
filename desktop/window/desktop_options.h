#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "backend_host.h"
#include "platform/system_info.h"

namespace tarnel {

inline constexpr const char* APP_VERSION = "0.1.2";
inline constexpr const char* DEFAULT_UPDATE_MANIFEST_URL = "https://tarnel.github.io/tarnel/update.json";
inline constexpr const char* DEFAULT_GITHUB_REPO = "tarnel/tarnel";
inline constexpr const char* DEFAULT_OFFICIAL_DOWNLOAD_PAGE = "https://github.com/tarnel/tarnel/releases";

using BackendStarter = std::function<std::unique_ptr<BackendThread>(const BackendOptions&)>;

// Where the window finds its backend and its files. The shipped program uses the defaults; tests
// point it at an ephemeral port in a temporary root.
struct DesktopOptions {
  std::string api_host = "127.0.0.1";
  int api_port = 8765;
  std::filesystem::path root = executable_dir();
  // Read-only files (icon, logo); empty means the root.
  std::filesystem::path resource_dir;
  // Starts the in-process backend when nothing answers on the port.
  BackendStarter start_backend = [](const BackendOptions& o) { return start_backend_thread(o); };

  std::filesystem::path resource_path(const std::filesystem::path& relative) const {
    return (resource_dir.empty() ? root : resource_dir) / relative;
  }
};

}  // namespace tarnel
