/*
 * Provides Linux system helpers: memory size from sysinfo, the executable's directory from
 * /proc/self/exe, a non-blocking TCP connect probe, a free port found by binding to port 0, a
 * browser launch through launch_detached, and thread naming.
 */
#include "platform/system_info.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace tarnel {

std::optional<std::uint64_t> total_memory_bytes() {
  struct sysinfo info {};
  if (::sysinfo(&info) != 0) return std::nullopt;
  // totalram counts units of mem_unit bytes. It is widened to 64 bits before multiplying, so
  // 2,000,000 units of 4096 bytes give 8,192,000,000 without overflow.
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  // If /proc cannot be read, the working directory is returned instead.
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool connected = false;
  // Each resolved address is tried in order until one connects, and every socket is closed either
  // way.
  for (addrinfo* ai = found; ai && !connected; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc == 0) {
      connected = true;
    } else if (errno == EINPROGRESS) {
      pollfd pfd{fd, POLLOUT, 0};
      // The timeout applies to each address, so a host with several addresses can take a multiple
      // of it. Being writable only means the connect finished; SO_ERROR tells whether it
      // succeeded.
      if (::poll(&pfd, 1, static_cast<int>(timeout.count())) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return connected;
}

int free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = -1;
  // Binding to port 0 lets the kernel choose the port, and getsockname reads it back. The socket
  // is closed afterwards, so another process may take the port before the caller uses it.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

bool open_in_browser(const std::string& url) { return launch_detached({"xdg-open", url}); }

// Linux limits thread names to 16 bytes including the terminator, and a longer name makes
// pthread_setname_np fail, so at most 15 characters are kept.
void set_thread_name(const std::string& name) {
  ::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace tarnel
