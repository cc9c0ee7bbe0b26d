#pragma once
// Shared by the desktop tests: a free loopback port and window options for a temporary root.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <stdexcept>

#include "window/desktop_options.h"

namespace tarnel::testing {

inline int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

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
