/*
 * Runs commands with posix_spawn. ShellProcess starts /bin/sh -c in a new process group, with
 * standard input from /dev/null and standard output and error sent into one pipe whose read end
 * the object keeps. read_some drains that pipe. wait and poll_exit reap the shell and cache its
 * code in exit_code_, so later calls return the cached value. terminate_group signals the whole
 * group. The destructor ends a group that still runs and closes the pipe. launch_detached starts a
 * program without a shell and reaps it on a background thread.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

extern char** environ;

namespace tarnel {

namespace {
// Exit 3 gives 3, death by SIGKILL (9) gives 137, and any other status gives -1.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Both spawn objects are destroyed on every return and on every throw.
class SpawnAttributes {
 public:
  SpawnAttributes() {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnAttributes() {
    posix_spawnattr_destroy(&attr_);
    posix_spawn_file_actions_destroy(&actions_);
  }
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
};
}  // namespace

ShellProcess::ShellProcess(const std::string& command_line, const std::filesystem::path& working_dir) {
  int fds[2];
  // O_CLOEXEC keeps both pipe ends from leaking into the exec'd program. The dup2 file actions
  // give the child its own copies on descriptors 1 and 2, and those copies do not inherit the
  // flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");

  SpawnAttributes spawn;
  // Own process group, so a stop can reach everything the command starts; default signal handling.
  sigset_t defaults;
  sigemptyset(&defaults);
  // Without these defaults, a signal the parent ignores would stay ignored in the child.
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigset_t no_mask;
  sigemptyset(&no_mask);
  posix_spawnattr_setsigdefault(&spawn.attr_, &defaults);
  posix_spawnattr_setsigmask(&spawn.attr_, &no_mask);
  // Group 0 makes the child's pid its group id, which the kill(-pid_) calls depend on.
  posix_spawnattr_setpgroup(&spawn.attr_, 0);
  posix_spawnattr_setflags(&spawn.attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  posix_spawn_file_actions_addopen(&spawn.actions_, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&spawn.actions_, fds[1], 1);
  posix_spawn_file_actions_adddup2(&spawn.actions_, fds[1], 2);
  posix_spawn_file_actions_addchdir_np(&spawn.actions_, working_dir.c_str());

  const char* argv[] = {"/bin/sh", "-c", command_line.c_str(), nullptr};
  int rc = posix_spawn(&pid_, "/bin/sh", &spawn.actions_, &spawn.attr_, const_cast<char* const*>(argv), environ);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    throw std::system_error(rc, std::generic_category(), "cannot start /bin/sh");
  }
  out_fd_ = fds[0];
}

ShellProcess::~ShellProcess() {
  if (pid_ > 0 && !exit_code_) terminate_group(std::chrono::milliseconds(200));
  if (out_fd_ >= 0) ::close(out_fd_);
}

ShellProcess::ReadStatus ShellProcess::read_some(std::string& out, std::chrono::milliseconds timeout) {
  // Once the pipe is closed, each later call reports end of output again.
  if (out_fd_ < 0) return ReadStatus::end_of_output;
  pollfd pfd{out_fd_, POLLIN, 0};
  int ready = ::poll(&pfd, 1, static_cast<int>(timeout.count()));
  // An interrupted poll counts as a timeout, so the caller simply calls again.
  if (ready == 0 || (ready < 0 && errno == EINTR)) return ReadStatus::timeout;
  if (ready < 0) throw std::system_error(errno, std::generic_category(), "poll");
  char buf[65536];
  ssize_t n = ::read(out_fd_, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return ReadStatus::timeout;
  // A return of 0 means every writer has closed the pipe. Read errors other than EINTR and EAGAIN
  // are also treated as the end.
  if (n <= 0) {
    ::close(out_fd_);
    out_fd_ = -1;
    return ReadStatus::end_of_output;
  }
  out.append(buf, static_cast<size_t>(n));
  return ReadStatus::data;
}

int ShellProcess::wait() {
  if (exit_code_) return *exit_code_;
  int status = 0;
  // The wait is retried on EINTR. Any other error, for example a child that was already reaped,
  // caches -1.
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) {
      exit_code_ = -1;
      return -1;
    }
  }
  exit_code_ = decode_status(status);
  return *exit_code_;
}

std::optional<int> ShellProcess::poll_exit() {
  if (exit_code_) return exit_code_;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  // A return of 0 means the shell still runs, so exit_code_ stays empty.
  if (r == pid_) exit_code_ = decode_status(status);
  else if (r < 0 && errno != EINTR) exit_code_ = -1;
  return exit_code_;
}

void ShellProcess::terminate_group(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + grace;
  // poll_exit reaps the shell as soon as it ends, which cuts the grace period short.
  while (!poll_exit() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Whatever of the group ignored the request (or outlived the shell) is killed now.
  ::kill(-pid_, SIGKILL);
  wait();
}

// args[0] is looked up in PATH. All three standard streams go to /dev/null, and the child gets its
// own process group.
bool launch_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  // The pointers stay valid because argv outlives the spawn call.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  SpawnAttributes spawn;
  posix_spawnattr_setpgroup(&spawn.attr_, 0);
  posix_spawnattr_setflags(&spawn.attr_, POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_addopen(&spawn.actions_, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&spawn.actions_, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&spawn.actions_, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &spawn.actions_, &spawn.attr_, args.data(), environ) != 0) return false;
  // Reap it in the background so no zombie stays; the browser launcher returns quickly.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace tarnel
