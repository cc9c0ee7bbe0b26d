/*
 * Carries out the steps of one run attempt. run dispatches on the step's type to a shell command,
 * a file write or copy kept below the workspace root, a browser open, or a sleep. Each step writes
 * to the shared RunLog and fails by throwing Error. The stop flag is polled every 200 ms while a
 * command runs or a sleep waits; a set flag ends the step with the text run stopped by user.
 */
#include "tasks/step_runner.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

#include "core/error.h"
#include "core/text.h"
#include "platform/process.h"
#include "platform/system_info.h"

namespace tarnel {

namespace {
constexpr auto kStopPollInterval = std::chrono::milliseconds(200);
const char* const kStopped = "run stopped by user";

// Missing or null gives the fallback; any other non-text value, such as a number, is an error.
std::string text_member(const Json& step, const char* name, const std::string& fallback) {
  auto it = step.find(name);
  if (it == step.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw Error(std::string("step member '") + name + "' must be text");
  return it->get<std::string>();
}

// A missing value sleeps one second; text must parse in full as a finite number, so " 2.5 " gives
// 2.5 and "2s" fails.
double seconds_member(const Json& step) {
  auto it = step.find("value");
  if (it == step.end()) return 1.0;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    std::string text = trim(it->get<std::string>());
    try {
      size_t used = 0;
      double value = std::stod(text, &used);
      if (used == text.size() && std::isfinite(value)) return value;
    } catch (const std::exception&) {
    }
    throw Error("could not convert string to float: '" + it->get<std::string>() + "'");
  }
  throw Error("sleep value must be a number, not " + std::string(it->type_name()));
}

// Compares components in order and is true when the root's components begin the target, so /w/data
// is inside /w but /w2 is not.
bool within(const std::filesystem::path& root, const std::filesystem::path& target) {
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    if (r->empty()) continue;  // trailing separator of the root
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

// Splits complete lines (LF, CR LF or lone CR) off the front of `pending`. A CR at the very end is
// kept back until the next byte shows whether an LF follows.
std::vector<std::string> take_lines(std::string& pending, bool at_end) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < pending.size(); ++i) {
    char c = pending[i];
    if (c != '\n' && c != '\r') continue;
    // A CR that ends the buffer waits for more output, so a CR LF split across two reads gives one
    // line.
    if (c == '\r' && i + 1 == pending.size() && !at_end) break;
    lines.push_back(trim_right(sanitize_utf8(std::string_view(pending).substr(start, i - start))));
    if (c == '\r' && i + 1 < pending.size() && pending[i + 1] == '\n') ++i;
    start = i + 1;
  }
  pending.erase(0, start);
  if (at_end && !pending.empty()) {
    lines.push_back(trim_right(sanitize_utf8(pending)));
    pending.clear();
  }
  return lines;
}
}  // namespace

std::optional<std::filesystem::path> StepRunner::resolve_in_root(const std::filesystem::path& root,
                                                                 const std::string& relative) {
  // An absolute path stands alone in the join.
  auto resolved = resolve_path(root / std::filesystem::path(relative));
  if (!within(root, resolved)) return std::nullopt;
  return resolved;
}

void StepRunner::throw_if_stopped() const {
  if (stop_.load()) throw Error(kStopped);
}

void StepRunner::run(const Json& step) {
  if (!step.is_object()) throw Error("step must be a JSON object, not " + std::string(step.type_name()));
  auto type_it = step.find("type");
  // A missing or null type reads as None; a non-text type shows as JSON, for example unknown step
  // type: 5.
  std::string type = "None";
  if (type_it != step.end() && !type_it->is_null()) {
    type = type_it->is_string() ? type_it->get<std::string>() : type_it->dump();
  }
  if (type == "command") return command(step);
  if (type == "file_write") return file_write(step);
  if (type == "file_copy") return file_copy(step);
  if (type == "open_url") return open_url(step);
  if (type == "sleep") return sleep(step);
  throw Error("unknown step type: " + type);
}

void StepRunner::command(const Json& step) {
  const std::string line = text_member(step, "value", "");
  // Checked before the log entry and before the shell starts, so a refused line never runs or
  // appears as a command entry.
  policy_.check_command(line);
  log_.append("command | " + line);

  ShellProcess process(line, workspace_.root());
  std::string pending;
  bool output_open = true;
  while (true) {
    if (stop_.load()) {
      // The whole process group is ended, and any buffered partial line is still logged before the
      // stop error is thrown.
      process.terminate_group();
      if (!pending.empty()) log_.append_lines(take_lines(pending, true));
      throw Error(kStopped);
    }
    if (output_open) {
      auto status = process.read_some(pending, kStopPollInterval);
      // After end of output, the rest of the buffer is flushed as lines and the loop then waits
      // for the exit code.
      output_open = status != ShellProcess::ReadStatus::end_of_output;
      log_.append_lines(take_lines(pending, !output_open));
    } else if (auto code = process.poll_exit()) {
      // A non-zero exit code fails the step after its output has been logged.
      if (*code != 0) throw Error("command failed with code " + std::to_string(*code));
      return;
    } else {
      // Output is closed but the shell still runs: keep watching the stop flag.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

void StepRunner::file_write(const Json& step) {
  const std::string path = text_member(step, "path", "tasks/output.txt");
  const std::string content = text_member(step, "content", "");
  auto target = resolve_in_root(workspace_.root(), path);
  // Out-of-root paths are refused before any directory is created.
  if (!target) throw Error("write path out of project scope");
  if (target->has_parent_path()) std::filesystem::create_directories(target->parent_path());
  std::ofstream out(*target, std::ios::binary | std::ios::trunc);
  if (!out) throw Error("cannot open " + target->string() + " for writing");
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  out.close();
  // close flushes the stream, so errors that only show at flush are caught by this second check.
  if (!out) throw Error("cannot write " + target->string());
  log_.append("file_write | " + target->string());
}

void StepRunner::file_copy(const Json& step) {
  const std::string src_text = text_member(step, "src", "");
  const std::string dst_text = text_member(step, "dst", "");
  auto src = resolve_in_root(workspace_.root(), src_text);
  auto dst = resolve_in_root(workspace_.root(), dst_text);
  if (!src || !dst) throw Error("copy path out of project scope");
  if (!std::filesystem::exists(*src)) throw Error("source not found");
  // Directories are refused on either side; an existing destination file is overwritten and
  // missing folders are created.
  if (std::filesystem::is_directory(*src)) throw Error("Is a directory: '" + src->string() + "'");
  if (std::filesystem::is_directory(*dst)) throw Error("Is a directory: '" + dst->string() + "'");
  if (dst->has_parent_path()) std::filesystem::create_directories(dst->parent_path());
  std::filesystem::copy_file(*src, *dst, std::filesystem::copy_options::overwrite_existing);
  log_.append("file_copy | " + src->string() + " -> " + dst->string());
}

void StepRunner::open_url(const Json& step) {
  const std::string url = text_member(step, "value", "");
  log_.append("open_url | " + url);
  // The address is logged before the check, so a refused one still shows in the run log; the
  // prefix test ignores case.
  if (!starts_with_ci(url, "http://") && !starts_with_ci(url, "https://")) {
    throw Error("open_url accepts only http:// or https:// addresses");
  }
  open_in_browser(url);
}

void StepRunner::sleep(const Json& step) {
  const double duration = seconds_member(step);
  const auto start = std::chrono::steady_clock::now();
  // Time is measured on the steady clock; a zero or negative duration returns at once, and a stop
  // is noticed within one 200 ms poll.
  while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < duration) {
    throw_if_stopped();
    std::this_thread::sleep_for(kStopPollInterval);
  }
}

}  // namespace tarnel
