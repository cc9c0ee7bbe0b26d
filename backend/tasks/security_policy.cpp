/*
 * Loads the command policy from the permissions file and judges command lines against it.
 * check_command rejects any deny keyword found in the lowered line, then requires the first word
 * to be on the allow list. When that list is not empty, it also refuses command substitution and
 * checks the first word of every chained command, found by the free splitting helpers below.
 */
#include "tasks/security_policy.h"

#include <algorithm>
#include <filesystem>

#include "core/error.h"
#include "core/json_file.h"
#include "core/text.h"

namespace tarnel {

namespace {
bool is_word_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The fallback applies only when the member is missing or not an array; non-text entries are
// dropped, so [1, 2] gives an empty list, which means no allow list.
std::vector<std::string> string_list(const Json& doc, const char* member, std::vector<std::string> fallback) {
  auto it = doc.find(member);
  if (it == doc.end() || !it->is_array()) return fallback;
  std::vector<std::string> values;
  for (const auto& entry : *it) {
    if (entry.is_string()) values.push_back(entry.get<std::string>());
  }
  return values;
}
}  // namespace

Json SecurityPolicy::default_document() {
  return Json{
      {"allow_commands", {"echo", "dir", "python", "ipconfig", "ping", "type", "whoami"}},
      {"deny_keywords", {"rm -rf", "format", "shutdown", "reboot", "del /f /s", "rd /s /q", "mkfs"}},
  };
}

SecurityPolicy::SecurityPolicy(const Workspace& workspace) : workspace_(workspace) { reload(); }

void SecurityPolicy::reload() {
  const auto path = workspace_.perm_file();
  const Json defaults = default_document();
  // Tested before loading so that only a missing file is written; a broken file is never
  // overwritten.
  const bool existed = std::filesystem::exists(path);
  Json doc = load_json(path, defaults);
  if (!existed) save_json(path, doc);
  // Valid JSON that is not an object, such as an array, falls back to the defaults in memory.
  if (!doc.is_object()) doc = defaults;

  // An absent allow list allows every first word; an absent deny list forbids nothing.
  allow_commands_ = string_list(doc, "allow_commands", {});
  for (auto& entry : allow_commands_) entry = to_lower_ascii(entry);
  deny_keywords_ = string_list(doc, "deny_keywords", {});
}

std::vector<std::string> split_command_words(const std::string& command) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && is_word_space(command[i])) ++i;
    if (i >= command.size()) break;
    size_t start = i;
    char c = command[i];
    // A quoted word ends just after its closing mark, so 'a b'c gives the words 'a b' and c.
    if (c == '"' || c == '\'') {
      size_t close = command.find(c, i + 1);
      if (close == std::string::npos) throw Error("no closing quotation");
      i = close + 1;
    } else {
      while (i < command.size() && !is_word_space(command[i])) ++i;
    }
    words.push_back(command.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> split_command_chain(const std::string& command) {
  std::vector<std::string> pieces;
  std::string current;
  auto finish = [&] {
    if (!trim(current).empty()) pieces.push_back(trim(current));
    current.clear();
  };
  char quote = 0;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (quote == '\'') {
      current += c;
      if (c == '\'') quote = 0;
    } else if (c == '\\' && i + 1 < command.size()) {
      current += c;
      current += command[++i];
    } else if (quote == '"') {
      current += c;
      if (c == '"') quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
      current += c;
    } else if (c == ';' || c == '&' || c == '|' || c == '\n') {
      finish();
    } else {
      current += c;
    }
  }
  finish();
  return pieces;
}

bool has_command_substitution(const std::string& command) {
  bool in_single = false;
  bool in_double = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    if (in_single) {
      if (c == '\'') in_single = false;
      continue;
    }
    if (c == '\\') {
      // Skipping the next character also hides \$( and \` from the check.
      ++i;  // an escaped character is literal
    } else if (c == '\'' && !in_double) {
      in_single = true;
    } else if (c == '"') {
      in_double = !in_double;
    } else if (c == '`' || (c == '$' && i + 1 < command.size() && command[i + 1] == '(')) {
      return true;
    }
  }
  return false;
}

void SecurityPolicy::check_command(const std::string& command) const {
  // Keywords match as substrings anywhere in the line, so the keyword shutdown also blocks echo
  // shutdown.
  const std::string lowered = to_lower_ascii(trim(command));
  for (const auto& keyword : deny_keywords_) {
    if (lowered.find(to_lower_ascii(keyword)) != std::string::npos) {
      throw Error("blocked command keyword: " + keyword);
    }
  }

  auto check_name = [this](const std::string& line) {
    auto words = split_command_words(line);
    // A blank line yields an empty name, which any non-empty allow list refuses.
    std::string name = words.empty() ? std::string() : to_lower_ascii(words.front());
    if (!allow_commands_.empty() &&
        std::find(allow_commands_.begin(), allow_commands_.end(), name) == allow_commands_.end()) {
      throw Error("command not in allowlist: " + name);
    }
  };
  check_name(command);
  // With an empty allow list, only the deny keywords limit the command.
  if (allow_commands_.empty()) return;

  // The shell runs every command of a chain, so each must pass, and a substitution would run a
  // command that no allow-list entry names.
  if (has_command_substitution(command)) throw Error("command substitution not allowed");
  auto chain = split_command_chain(command);
  // For example, echo hi && whoami checks both echo and whoami.
  for (const auto& piece : chain) check_name(piece);
}

}  // namespace tarnel
