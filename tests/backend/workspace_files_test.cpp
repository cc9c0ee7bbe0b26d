/*
 * Exercises the workspace file helpers: load_json and save_json on one config file, the now_iso
 * time stamp, append_log through a Workspace, and read_tail over log files. The JSON tests share a
 * fixture whose file sits one directory below a fresh TempRoot, so each test starts with no file
 * and no config directory. The read_tail tests run from a table of TailCase rows, and each row's
 * name becomes the name of its test instance.
 */
#include <signal.h>
#include <sys/resource.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "core/clock.h"
#include "core/json_file.h"
#include "core/log.h"
#include "core/workspace.h"
#include "temp_root.h"

namespace tarnel {
namespace {

using testing::TempRoot;
using testing::read_file;
using testing::write_file;

class JsonFileTest : public ::testing::Test {
 protected:
  TempRoot root;
  std::filesystem::path file = root.path() / "config" / "x.json";
  // This value differs from anything the tests write, so an equal result proves the fallback was
  // taken.
  const Json fallback = Json{{"default", true}};
};

TEST_F(JsonFileTest, missingFile_givesDefault) { EXPECT_EQ(load_json(file, fallback), fallback); }

TEST_F(JsonFileTest, byteOrderMark_isSkipped) {
  write_file(file, "\xEF\xBB\xBF{\"a\": 1}");
  EXPECT_EQ(load_json(file, fallback), (Json{{"a", 1}}));
}

TEST_F(JsonFileTest, brokenFile_givesDefaultAndStaysUntouched) {
  write_file(file, "{\"a\": ");
  EXPECT_EQ(load_json(file, fallback), fallback);
  // A parse failure must not rewrite or delete the file, so the raw text is read back unchanged.
  EXPECT_EQ(read_file(file), "{\"a\": ");
}

TEST_F(JsonFileTest, nonObjectValue_isReturnedUnchanged) {
  write_file(file, "[1, 2]");
  // Only unreadable files fall back here: a valid array comes back as is, while load_desktop_cfg
  // rejects anything that is not an object.
  EXPECT_EQ(load_json(file, fallback), Json::array({1, 2}));
}

TEST_F(JsonFileTest, save_writesIndentedUnescapedTextInMemberOrder) {
  save_json(file, Json{{"name", "下载目录清理"}, {"items", Json::array()}, {"a", Json::object()}});
  EXPECT_EQ(read_file(file), "{\n  \"name\": \"下载目录清理\",\n  \"items\": [],\n  \"a\": {}\n}");
}

TEST_F(JsonFileTest, failedWrite_leavesOldFileAndNoTemporary) {
  save_json(file, Json{{"version", "old"}});
  const std::string before = read_file(file);

  // A file-size limit makes the write fail part-way, like a full disk.
  struct sigaction ignore {}, previous {};
  // Ignoring SIGXFSZ turns a write past the size limit into an ordinary write error instead of
  // killing the test process.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &previous);
  rlimit old_limit{};
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit small = old_limit;
  // A 64-byte cap is far below the roughly 10000-byte new document, so the new save fails
  // part-way.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  Json big = {{"version", "new"}, {"payload", std::string(10000, 'x')}};
  EXPECT_ANY_THROW(save_json(file, big));
  // The limit and the handler are restored before the checks, so later writes in the process are
  // not capped.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(read_file(file), before);
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
    (void)entry;
    ++entries;
  }
  // Only x.json may remain in the config directory; a leftover temporary file would make the count
  // 2.
  EXPECT_EQ(entries, 1) << "the temporary file must be removed";
}

TEST_F(JsonFileTest, modeIsInPlaceForNewFile) {
  save_json(file, Json::object(), 0600);
  auto perms = std::filesystem::status(file).permissions();
  // Masking with perms::all drops any special bits; mode 0600 must leave owner read and write and
  // nothing else.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(Clock, timeStampHasWholeSecondsAndNoZone) {
  // The pattern allows no fractional seconds and no zone suffix, and the time stamp is printed on
  // failure.
  EXPECT_TRUE(std::regex_match(now_iso(), std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})"))) << now_iso();
}

TEST(Log, appendCreatesWorkspaceAndKeepsMultiLineMessagesWhole) {
  TempRoot root;
  Workspace ws(root.path());
  // No ensure_dirs call comes before this append, yet all six directories must exist after it.
  append_log(ws, ws.app_log(), "first\nsecond");
  append_log(ws, ws.app_log(), "");
  for (const char* dir : {"config", "logs", "tasks", "logs/runs", "models", "skills"}) {
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / dir)) << dir;
  }
  const std::string log = read_file(ws.app_log());
  // Each append gives one "time | message" entry. The two-line message keeps its inner break with
  // no second stamp, and an empty message still writes a stamped line.
  EXPECT_TRUE(std::regex_match(log, std::regex(R"([-0-9T:]+ \| first\nsecond\n[-0-9T:]+ \| \n)"))) << log;
}

struct TailCase {
  const char* name;
  std::string content;
  // This is the number of lines asked of read_tail.
  int lines;
  std::string expected;
};

class ReadTail : public ::testing::TestWithParam<TailCase> {};

TEST_P(ReadTail, givesLastLines) {
  TempRoot root;
  auto path = root.path() / "a.log";
  write_file(path, GetParam().content);
  EXPECT_EQ(read_tail(path, GetParam().lines), GetParam().expected);
}

// Tracing two rows: "a\r\nb\rc\r\n" with 3 lines gives "a\nb\nc\n", because CRLF and a lone CR
// both end a line and come out as LF. "a\n\n\n" with 2 gives two empty lines, so blank lines
// count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTail,
    ::testing::Values(TailCase{"fewerLinesThanAsked", "a\nb\nc\n", 10, "a\nb\nc\n"},
                      TailCase{"lastTwo", "a\nb\nc\n", 2, "b\nc\n"},
                      TailCase{"noFinalBreak", "a\nb\nc", 2, "b\nc"},
                      TailCase{"crlfAndLoneCr", "a\r\nb\rc\r\n", 3, "a\nb\nc\n"},
                      TailCase{"invalidBytesDropped", "a\xff\xfe b\n", 5, "a b\n"},
                      TailCase{"emptyLinesCount", "a\n\n\n", 2, "\n\n"},
                      TailCase{"zeroLines", "a\nb\n", 0, ""},
                      TailCase{"emptyFile", "", 3, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A path that cannot be read is not an error; it gives empty text.
TEST(ReadTailMissing, givesEmptyText) { EXPECT_EQ(read_tail("/nonexistent/x.log", 10), ""); }

}  // namespace
}  // namespace tarnel
