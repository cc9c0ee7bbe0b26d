#pragma once
// Shared by the desktop tests: a free loopback port and window options for a temporary root.

#include <QTemporaryDir>
#include <stdexcept>

#include "platform/system_info.h"
#include "window/desktop_options.h"

namespace tarnel::testing {


// Options for a window on a silent port whose in-process start fails at once, so it never gets ready.
inline DesktopOptions offline_options(const QTemporaryDir& root) {
  DesktopOptions options;
  options.root = root.path().toStdString();
  options.api_port = free_loopback_port();
  options.start_backend = [](const BackendOptions&) -> std::unique_ptr<BackendThread> {
    throw std::runtime_error("refused in this test");
  };
  return options;
}

// Options for a window that starts a real backend on an ephemeral port in the temporary root.
inline DesktopOptions live_options(const QTemporaryDir& root) {
  DesktopOptions options;
  options.root = root.path().toStdString();
  options.api_port = free_loopback_port();
  return options;
}

}  // namespace tarnel::testing
