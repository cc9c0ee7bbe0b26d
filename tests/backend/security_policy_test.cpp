/*
 * Checks the command policy through a table of commands that the default policy admits or refuses
 * with an exact message. Further tests cover how the policy file is created, left alone when
 * broken, and read when its lists are empty or absent. Each test builds the policy from a
 * Workspace over a fresh temporary root, so it reads its own file.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/json_file.h"
#include "tasks/security_policy.h"
#include "temp_root.h"

namespace tarnel {
namespace {

using testing::TempRoot;
using testing::read_file;
using testing::write_file;

// "" as the expected error means the command is admitted.
struct PolicyCase {
  const char* name;
  std::string command;
  std::string expected_error;
};

class DefaultPolicy : public ::testing::TestWithParam<PolicyCase> {};

// error_of gives the thrown message, which is compared whole, so any change of wording fails the
// case.
TEST_P(DefaultPolicy, decides) {
  TempRoot root;
  SecurityPolicy policy{Workspace(root.path())};
  const auto& c = GetParam();
  EXPECT_EQ(testing::error_of([&] { policy.check_command(c.command); }), c.expected_error);
}

// A keyword matches inside words, as "information" holds "format", and quotes stay part of the
// checked name. Operators inside quotes or after a backslash do not split the command, but the
// first word of each chained command is checked. $( ) and backquotes are refused outside single
// quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultPolicy,
    ::testing::Values(
        PolicyCase{"nameComparedLowerCased", "ECHO hi", ""},
        PolicyCase{"keywordAnywhere", "echo information", "blocked command keyword: format"},
        PolicyCase{"quotedNameKeepsMarks", "\"echo\" hi", "command not in allowlist: \"echo\""},
        PolicyCase{"emptyCommand", "", "command not in allowlist: "},
        PolicyCase{"unknownName", "ls -l", "command not in allowlist: ls"},
        PolicyCase{"unclosedQuote", "echo 'hi", "no closing quotation"},
        PolicyCase{"quotedArgumentWithOperators", "echo 'a; rm b' \"c | d\"", ""},
        PolicyCase{"escapedOperator", "echo a \\; ls", ""},
        PolicyCase{"chainSemicolon", "echo hi; ls", "command not in allowlist: ls"},
        PolicyCase{"chainAnd", "echo hi && ls", "command not in allowlist: ls"},
        PolicyCase{"chainOr", "echo hi || ls", "command not in allowlist: ls"},
        PolicyCase{"chainPipe", "echo hi | sh", "command not in allowlist: sh"},
        PolicyCase{"chainBackground", "echo hi & ls", "command not in allowlist: ls"},
        PolicyCase{"chainLineBreak", "echo hi\nls", "command not in allowlist: ls"},
        PolicyCase{"chainOfAllowed", "echo a; echo b && whoami", ""},
        PolicyCase{"trailingBackground", "echo hi &", ""},
        PolicyCase{"substitution", "echo $(ls)", "command substitution not allowed"},
        PolicyCase{"backquote", "echo `ls`", "command substitution not allowed"},
        PolicyCase{"substitutionInDoubleQuotes", "echo \"$(ls)\"", "command substitution not allowed"},
        PolicyCase{"substitutionInSingleQuotes", "echo '$(ls) `x`'", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SecurityPolicyFile, missingFileIsCreatedWithDefaults) {
  TempRoot root;
  Workspace ws(root.path());
  SecurityPolicy policy(ws);
  // The created file equals the default document and is pretty-printed with a two-space indent,
  // starting with "echo" in allow_commands.
  EXPECT_EQ(load_json(ws.perm_file(), nullptr), SecurityPolicy::default_document());
  EXPECT_EQ(read_file(ws.perm_file()).rfind("{\n  \"allow_commands\": [\n    \"echo\",", 0), 0u);
}

TEST(SecurityPolicyFile, brokenFileKeepsDefaultsAndIsLeftAlone) {
  TempRoot root;
  Workspace ws(root.path());
  write_file(ws.perm_file(), "{broken");
  SecurityPolicy policy(ws);
  // The broken text is not overwritten, and the default lists still apply.
  EXPECT_EQ(read_file(ws.perm_file()), "{broken");
  EXPECT_THROW(policy.check_command("ls"), Error);
  EXPECT_NO_THROW(policy.check_command("echo ok"));
}

TEST(SecurityPolicyFile, emptyAllowListAdmitsAnyNameAndChain) {
  TempRoot root;
  Workspace ws(root.path());
  // An empty allow list drops the name check for every chained command and the substitution check
  // as well, yet deny keywords still match regardless of case: "FORMAT" blocks "format c:".
  write_file(ws.perm_file(), R"({"allow_commands": [], "deny_keywords": ["FORMAT"]})");
  SecurityPolicy policy(ws);
  EXPECT_NO_THROW(policy.check_command("ls -l; cat x | wc -l; echo $(date)"));
  EXPECT_THROW(policy.check_command("format c:"), Error);
}

TEST(SecurityPolicyFile, absentListsAllowEverythingAndDenyNothing) {
  TempRoot root;
  Workspace ws(root.path());
  write_file(ws.perm_file(), "{}");
  SecurityPolicy policy(ws);
  EXPECT_NO_THROW(policy.check_command("shutdown now"));
}

}  // namespace
}  // namespace tarnel
