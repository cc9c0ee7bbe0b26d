#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/durable_file.h"
#include "core/workspace.h"

namespace tarnel {

// One log entry: "{time stamp} | {message}\n".
std::string format_log_entry(std::string_view message);

// Appends one entry to `path`, creating the workspace directories and the file's parent first.
void append_log(const Workspace& workspace, const std::filesystem::path& path, std::string_view message);

// The last `lines` lines of a text file ("" when missing). Invalid UTF-8 is dropped, CR LF and lone CR
// become LF. A count of zero or less gives "".
std::string read_tail(const std::filesystem::path& path, int lines = 100);

// A log kept open for a burst of entries (a run log); each entry is still one whole append.
class OpenLog {
 public:
  explicit OpenLog(const std::filesystem::path& path) : file_(path) {}
  void append(std::string_view message) { file_.write(format_log_entry(message)); }
  // Several entries in one append, for output that arrived together.
  void append_many(const std::string& formatted_entries) { file_.write(formatted_entries); }

 private:
  AppendFile file_;
};

}  // namespace tarnel
