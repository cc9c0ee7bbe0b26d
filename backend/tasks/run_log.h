#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/log.h"

namespace tarnel {

// The log of one run. The file is created with the first entry (a run that never starts an attempt
// leaves no file) and then kept open, so busy command output costs one write per batch of lines.
class RunLog {
 public:
  explicit RunLog(std::filesystem::path path) : path_(std::move(path)) {}

  void append(std::string_view message);
  // Each message becomes its own whole entry; all are written with one append.
  void append_lines(const std::vector<std::string>& messages);

 private:
  OpenLog& file();

  std::filesystem::path path_;
  std::unique_ptr<OpenLog> file_;
};

}  // namespace tarnel
