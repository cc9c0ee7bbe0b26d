/*
 * Formats time-stamped log entries and appends each one by opening an AppendFile for that single
 * write. It also reads the tail of a text file by normalising line ends and counting line feeds
 * backwards from the end.
 */
#include "core/log.h"

#include <fstream>
#include <sstream>

#include "core/clock.h"
#include "core/text.h"

namespace tarnel {

std::string format_log_entry(std::string_view message) {
  std::string entry = now_iso();
  entry.reserve(entry.size() + message.size() + 4);
  entry += " | ";
  entry += message;
  entry += '\n';
  return entry;
}

void append_log(const Workspace& workspace, const std::filesystem::path& path, std::string_view message) {
  // The directories are ensured on every call, so logging works even after the tree was removed.
  workspace.ensure_dirs();
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  // The temporary AppendFile closes the file as soon as its one write is done.
  AppendFile(path).write(format_log_entry(message));
}

std::string read_tail(const std::filesystem::path& path, int lines) {
  if (lines <= 0) return "";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only a missing file counts as empty; an existing file that cannot be opened throws.
    if (!std::filesystem::exists(path)) return "";
    throw std::runtime_error("cannot read " + path.string());
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = drop_invalid_utf8(buffer.str());

  // Normalise line ends, then walk back from the end counting line feeds.
  std::string normalised;
  normalised.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      normalised += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      normalised += text[i];
    }
  }
  if (normalised.empty()) return "";
  size_t end = normalised.size();
  // A final line feed closes the last line rather than starting a new one.
  size_t pos = normalised.back() == '\n' ? end - 1 : end;
  int found = 0;
  while (pos > 0) {
    if (normalised[pos - 1] == '\n') {
      if (++found == lines) return normalised.substr(pos);
    }
    --pos;
  }
  // A file with fewer lines than requested is returned whole.
  return normalised;
}

}  // namespace tarnel
