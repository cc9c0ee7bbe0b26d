#pragma once
#include <string>
#include <vector>

#include "core/json.h"
#include "core/workspace.h"

namespace tarnel {

// The command policy of config/permissions.json: which first words may run and which texts may not
// occur anywhere in a command. Read once at construction; read-only afterwards.
class SecurityPolicy {
 public:
  explicit SecurityPolicy(const Workspace& workspace);

  static Json default_document();

  // Reads the policy file; a missing file is created with the defaults, a broken one is left alone
  // and the defaults stay in force.
  void reload();

  // Throws tarnel::Error naming the reason when the command may not run.
  void check_command(const std::string& command) const;

  const std::vector<std::string>& allow_commands() const { return allow_commands_; }
  const std::vector<std::string>& deny_keywords() const { return deny_keywords_; }

 private:
  Workspace workspace_;
  std::vector<std::string> allow_commands_;  // lower-cased
  std::vector<std::string> deny_keywords_;   // as written
};

// Splits a command line into words: white space separates; a word that begins with a quotation mark
// runs to the next same mark, marks included. Throws tarnel::Error for a quotation never closed.
std::vector<std::string> split_command_words(const std::string& command);

// The commands of a line joined by ; & && | || or line breaks, as the shell would see them
// (quotes and backslash escapes respected). Empty pieces are dropped.
std::vector<std::string> split_command_chain(const std::string& command);

// Whether the line holds $( or a backquote outside single quotes.
bool has_command_substitution(const std::string& command);

}  // namespace tarnel
