#pragma once
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnel {

// A command line run by the system shell (/bin/sh -c) in its own process group, with standard
// output and standard error merged into one pipe that the owner reads.
class ShellProcess {
 public:
  ShellProcess(const std::string& command_line, const std::filesystem::path& working_dir);
  ~ShellProcess();  // ends the whole group if it still runs
  ShellProcess(const ShellProcess&) = delete;
  ShellProcess& operator=(const ShellProcess&) = delete;

  enum class ReadStatus { data, timeout, end_of_output };
  // Waits up to `timeout` for output; appends what arrived to `out`.
  ReadStatus read_some(std::string& out, std::chrono::milliseconds timeout);

  // Waits for the shell to end and returns its exit code (128 + signal when killed by a signal).
  int wait();
  // The exit code if the shell has ended, without waiting.
  std::optional<int> poll_exit();

  // Ends every process of the group: SIGTERM, then SIGKILL after `grace`; reaps the shell.
  void terminate_group(std::chrono::milliseconds grace = std::chrono::milliseconds(500));

 private:
  int pid_ = -1;
  int out_fd_ = -1;
  std::optional<int> exit_code_;
};

// Starts a program with an argument vector (no shell), detached from us; returns false if it could
// not be started.
bool launch_detached(const std::vector<std::string>& argv);

}  // namespace tarnel
