#pragma once
// File primitives that the JSON files and logs rely on for their guarantees.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnel {

// Replaces `path` with `bytes` so that a crash or a full disk leaves either the old or the new file:
// a temporary file in the same directory is written, flushed and fsynced, renamed over the target,
// and the directory is fsynced. On failure the temporary file is removed and the target is untouched.
// `mode` is the new file's permission (it is in place before any byte is written); without it an
// existing file keeps its permission and a new one gets 0644.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           std::optional<unsigned> mode = std::nullopt);

// A file opened once for appending; each write() reaches the file as one append, so entries written
// by several threads or processes never interleave.
class AppendFile {
 public:
  explicit AppendFile(const std::filesystem::path& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  void write(std::string_view bytes);

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace tarnel
