/*
 * Gives the POSIX versions of the atomic replace and the append file, reporting failures as
 * std::system_error with errno and the path. write_file_atomically works in this order: create a
 * temporary file, set its mode, write it in full, fsync it, close it, rename it over the target,
 * then fsync the directory. AppendFile keeps one O_APPEND descriptor for its whole lifetime.
 */
#include "core/durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tarnel {

namespace {
// errno is read here, so this must run right after the failing call.
[[noreturn]] void throw_errno(const std::string& what, const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path.string());
}

void write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
  while (!bytes.empty()) {
    // write may store only part of the buffer; the written prefix is dropped and the loop goes on,
    // and EINTR simply retries.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("cannot write", path);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void fsync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the rename already happened; a directory we cannot open is not worth failing over
  ::fsync(fd);
  ::close(fd);
}
}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           std::optional<unsigned> mode) {
  auto dir = path.parent_path();
  // A bare file name has an empty parent, so the current directory is used.
  if (dir.empty()) dir = ".";
  std::filesystem::create_directories(dir);

  unsigned final_mode = 0644;
  struct stat existing {};
  if (mode) {
    final_mode = *mode;
  } else if (::stat(path.c_str(), &existing) == 0) {
    // The 07777 mask keeps the permission and special bits and drops the file-type bits, e.g.
    // st_mode 0100600 gives 0600.
    final_mode = existing.st_mode & 07777;
  }

  // The temporary file sits in the target's directory so the rename stays on one file system;
  // mkostemp replaces the six X's.
  std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) throw_errno("cannot create temporary file for", path);
  std::filesystem::path tmp_path = tmpl;
  try {
    // mkostemp creates the file as 0600, so the final mode is set here explicitly.
    if (::fchmod(fd, final_mode) != 0) throw_errno("cannot set permissions of", tmp_path);
    write_all(fd, bytes, tmp_path);
    if (::fsync(fd) != 0) throw_errno("cannot flush", tmp_path);
    if (::close(fd) != 0) {
      // fd is cleared before the throw so the catch below does not close it a second time.
      fd = -1;
      throw_errno("cannot close", tmp_path);
    }
    fd = -1;
    if (::rename(tmp_path.c_str(), path.c_str()) != 0) throw_errno("cannot replace", path);
  } catch (...) {
    // The rename is the only step that touches the target, so removing the temporary file undoes
    // everything done so far.
    if (fd >= 0) ::close(fd);
    ::unlink(tmp_path.c_str());
    throw;
  }
  // Syncing the directory makes the rename itself survive a crash.
  fsync_directory(dir);
}

AppendFile::AppendFile(const std::filesystem::path& path) : path_(path) {
  // 0644 applies only when the file is created and is still reduced by the umask.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd_ < 0) throw_errno("cannot open", path);
}

AppendFile::~AppendFile() {
  if (fd_ >= 0) ::close(fd_);
}

void AppendFile::write(std::string_view bytes) {
  // O_APPEND writes of a regular file are not split by the kernel, so one call is one whole entry.
  write_all(fd_, bytes, path_);
}

}  // namespace tarnel
