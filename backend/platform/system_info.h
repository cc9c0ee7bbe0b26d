#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarnel {

// Total physical memory in bytes, or nothing when the system cannot tell.
std::optional<std::uint64_t> total_memory_bytes();

// Directory of the running executable, symbolic links resolved.
std::filesystem::path executable_dir();

// Whether a TCP connection to host:port succeeds within `timeout`.
bool tcp_probe(const std::string& host, int port, std::chrono::milliseconds timeout);

// A loopback port that was free a moment ago (for tests and tools that start a server on it).
int free_loopback_port();

// Hands a web address to the user's default browser (xdg-open, started without a shell).
bool open_in_browser(const std::string& url);

// Names the calling thread in debuggers (truncated to what the platform allows).
void set_thread_name(const std::string& name);

}  // namespace tarnel
