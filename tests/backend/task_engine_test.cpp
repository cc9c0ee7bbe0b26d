/*
 * Drives the task engine directly in a fresh temporary root, with a policy file that admits any
 * first word but denies "mkfs". The fixture writes that file before the policy reads it, runs the
 * given steps as a new task, and polls list_runs until the run is no longer running. It then reads
 * the run's log as messages with their leading field cut off. Tests cover run outcomes and log
 * lines, retries, stopping commands and waits, per-step failures and path scope, retry conversion,
 * the task store on disk, run log lookup, listeners and run order.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/error.h"
#include "core/json_file.h"
#include "tasks/task_engine.h"
#include "temp_root.h"

namespace tarnel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempRoot;
using testing::read_file;
using testing::write_file;

// Splits on '\n' and keeps what follows the first " | ", so "X | run_end | success" becomes
// "run_end | success"; a line without that separator is kept whole, and a trailing newline adds no
// empty entry because the loop stops once start reaches the size.
std::vector<std::string> log_messages(const std::string& text) {
  std::vector<std::string> messages;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    auto sep = line.find(" | ");
    messages.push_back(sep == std::string::npos ? line : line.substr(sep + 3));
    start = end + 1;
  }
  return messages;
}

// Reads each /proc entry's cmdline, whose arguments are NUL-separated, and joins them with spaces
// before searching, so this works only on Linux.
bool process_with_marker_exists(const std::string& marker) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string cmdline = read_file(entry.path() / "cmdline");
    for (auto& c : cmdline) if (c == '\0') c = ' ';
    if (cmdline.find(marker) != std::string::npos) return true;
  }
  return false;
}

// Writes the policy file before the policy reads it.
struct PolicyFile {
  PolicyFile(const Workspace& ws, const std::string& text) {
    ws.ensure_dirs();
    write_file(ws.perm_file(), text);
  }
};

// An engine in a fresh root whose policy admits any first word.
class TaskEngineTest : public ::testing::Test {
 protected:
  TempRoot root;
  Workspace ws{root.path()};
  // Declared between ws and policy: members are built in declaration order, so the file is on disk
  // when the policy's constructor reads it.
  PolicyFile policy_file{ws, R"({"allow_commands": [], "deny_keywords": ["mkfs"]})"};
  SecurityPolicy policy{ws};
  TaskEngine engine{ws, policy};

  RunRecord run_steps(const Json& steps, int retry = 0) {
    Json task = engine.create_task({{"name", "t"}, {"steps", steps}, {"retry", retry}});
    return wait_for_end(engine.run_task(task["id"]).id);
  }

  // Checks every 5 ms until the run leaves "running" or the limit passes; on timeout it records a
  // failure and returns an empty RunRecord so the test can go on.
  RunRecord wait_for_end(const std::string& run_id, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& run : engine.list_runs()) {
        if (run.id == run_id && run.status != "running") return run;
      }
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "run did not end: " << run_id;
    return {};
  }

  // log_file is relative to the root, e.g. "logs/runs/<id>.log".
  std::vector<std::string> messages_of(const RunRecord& run) {
    return log_messages(read_file(root.path() / run.log_file));
  }
};

TEST_F(TaskEngineTest, taskWithoutSteps_succeedsWithStartAndEndLines) {
  auto run = run_steps(Json::array());
  EXPECT_EQ(run.status, "success");
  EXPECT_EQ(run.error, "");
  ASSERT_TRUE(run.ended_at.has_value());
  EXPECT_THAT(messages_of(run), ElementsAre("run_start | task=t | attempt=1", "run_end | success"));
}

TEST_F(TaskEngineTest, failingCommandWithRetry_logsBothAttemptsInOrder) {
  // retry 1 means two attempts. The command's output "out" is logged between its command line and
  // the error, "retrying..." separates the attempts, and the final failure has no run_end line.
  auto run = run_steps(Json::array({{{"type", "command"}, {"value", "echo out; exit 3"}}}), 1);
  EXPECT_EQ(run.status, "failed");
  EXPECT_EQ(run.error, "command failed with code 3");
  EXPECT_THAT(messages_of(run),
              ElementsAre("run_start | task=t | attempt=1", "command | echo out; exit 3", "out",
                          "run_error | command failed with code 3", "retrying...", "run_start | task=t | attempt=2",
                          "command | echo out; exit 3", "out", "run_error | command failed with code 3"));
}

TEST_F(TaskEngineTest, commandOutput_isLoggedLineByLineWithLineEndsNormalised) {
  // "a  \r\n" gives "a" with the trailing blanks cut, a lone "\r" splits "b" from "c", the empty
  // line stays, byte \377 becomes U+FFFD, and "tail" is still logged without a newline.
  auto run = run_steps(Json::array({{{"type", "command"}, {"value", R"(printf 'a  \r\nb\rc\n\n\377x\ntail')"}}}));
  EXPECT_EQ(run.status, "success");
  EXPECT_THAT(messages_of(run), ElementsAre("run_start | task=t | attempt=1", ::testing::StartsWith("command | "),
                                            "a", "b", "c", "", "\xEF\xBF\xBDx", "tail", "run_end | success"));
}

TEST_F(TaskEngineTest, busyCommand_logsEveryLineInOrder) {
  // The 20000 output lines plus run_start, command and run_end make 20003 messages; the first two
  // take indexes 0 and 1, so value i sits at index i + 1, e.g. "1" at 2.
  auto run = run_steps(Json::array({{{"type", "command"}, {"value", "seq 1 20000"}}}));
  auto messages = messages_of(run);
  ASSERT_EQ(messages.size(), 20003u);
  for (int i = 1; i <= 20000; ++i) ASSERT_EQ(messages[i + 1], std::to_string(i));
}

TEST_F(TaskEngineTest, stoppingSilentCommand_endsItAndItsChildrenPromptly) {
  // The pid suffix makes the sleep length unlikely to match any other process; pid 4321, for
  // example, gives "37.25321". The same text serves as the sleep argument and as the /proc search
  // key.
  const std::string marker = "37.25" + std::to_string(::getpid() % 1000);
  Json task = engine.create_task(
      {{"name", "t"}, {"steps", Json::array({{{"type", "command"}, {"value", "sleep " + marker + " & sleep " + marker}}})}});
  auto run = engine.run_task(task["id"]);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!process_with_marker_exists(marker) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);

  // The test waits up to 5 s for the sleeps to appear, then times the stop from here: ending the
  // command, child included, must take under 500 ms even though the sleeps would last about 37 s.
  auto asked = std::chrono::steady_clock::now();
  engine.stop_run(run.id);
  auto ended = wait_for_end(run.id, 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms);
  EXPECT_EQ(ended.status, "stopped");
  EXPECT_EQ(ended.error, "run stopped by user");
  EXPECT_FALSE(process_with_marker_exists(marker)) << "a child of the stopped command is still running";
}

TEST_F(TaskEngineTest, stoppingWait_endsWithinAPause) {
  Json task = engine.create_task({{"name", "t"}, {"steps", Json::array({{{"type", "sleep"}, {"value", 10}}})}});
  auto run = engine.run_task(task["id"]);
  // The 300 ms pause lets the wait start; the stop must then end the 10 s wait within 400 ms.
  std::this_thread::sleep_for(300ms);
  auto asked = std::chrono::steady_clock::now();
  engine.stop_run(run.id);
  auto ended = wait_for_end(run.id, 5s);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 400ms);
  EXPECT_EQ(ended.status, "stopped");
}

TEST_F(TaskEngineTest, stopDuringFirstOfThreeAttempts_runsTheRemainingAttemptsIntoTheStop) {
  // retry 2 gives three attempts. The stop lands during the first, and each later attempt also
  // ends at once with the stop error, giving three error lines and two "retrying..." lines.
  Json task = engine.create_task(
      {{"name", "t"}, {"steps", Json::array({{{"type", "sleep"}, {"value", 10}}})}, {"retry", 2}});
  auto run = engine.run_task(task["id"]);
  std::this_thread::sleep_for(100ms);
  engine.stop_run(run.id);
  auto ended = wait_for_end(run.id);
  EXPECT_EQ(ended.status, "stopped");
  auto messages = messages_of(ended);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "run_error | run stopped by user"), 3);
  EXPECT_EQ(std::count(messages.begin(), messages.end(), "retrying..."), 2);
}

struct StepFailure {
  const char* name;
  Json step;
  std::string error;
};

class FailingStep : public TaskEngineTest, public ::testing::WithParamInterface<StepFailure> {};

TEST_P(FailingStep, failsTheRunWithItsError) {
  // Each case is a single step; neither the root nor its parent may hold x.txt afterwards, so no
  // refused write or copy leaves a file behind.
  auto run = run_steps(Json::array({GetParam().step}));
  EXPECT_EQ(run.status, "failed");
  EXPECT_THAT(run.error, HasSubstr(GetParam().error));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "x.txt"));
  EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "x.txt"));
}

// Scope is checked before the copy source's existence. The type is case-sensitive and a missing
// one is reported as "None". open_url wants an http address, so a file path, a program name or a
// file: URL fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailingStep,
    ::testing::Values(
        StepFailure{"writeAboveRoot", {{"type", "file_write"}, {"path", "../x.txt"}}, "write path out of project scope"},
        StepFailure{"writeAbsoluteOutside", {{"type", "file_write"}, {"path", "/tmp/x.txt"}}, "write path out of project scope"},
        StepFailure{"copyMissingSource", {{"type", "file_copy"}, {"src", "none.txt"}, {"dst", "x.txt"}}, "source not found"},
        StepFailure{"copyOutsideBeforeMissingSource", {{"type", "file_copy"}, {"src", "none.txt"}, {"dst", "../x.txt"}},
                    "copy path out of project scope"},
        StepFailure{"copyDirectory", {{"type", "file_copy"}, {"src", "tasks"}, {"dst", "x.txt"}}, "Is a directory"},
        StepFailure{"unknownType", {{"type", "shell"}, {"value", "echo"}}, "unknown step type: shell"},
        StepFailure{"typeCaseMatters", {{"type", "Command"}}, "unknown step type: Command"},
        StepFailure{"missingType", {{"value", "echo"}}, "unknown step type: None"},
        StepFailure{"stepNotObject", "echo", "step must be a JSON object"},
        StepFailure{"openFilePath", {{"type", "open_url"}, {"value", "/etc/passwd"}}, "http"},
        StepFailure{"openProgram", {{"type", "open_url"}, {"value", "notepad"}}, "http"},
        StepFailure{"openOtherScheme", {{"type", "open_url"}, {"value", "file:///etc/passwd"}}, "http"},
        StepFailure{"sleepNotNumber", {{"type", "sleep"}, {"value", "soon"}}, "could not convert"},
        StepFailure{"deniedKeyword", {{"type", "command"}, {"value", "mkfs /dev/x"}}, "blocked command keyword: mkfs"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskEngineTest, writeInsideRoot_resolvesDotDotAndLogsAbsolutePath) {
  // tasks/../tasks/a.txt stays inside the root and resolves to tasks/a.txt. The second write has
  // no path and no content and still creates tasks/output.txt. The log shows the resolved absolute
  // path.
  auto run = run_steps(Json::array({{{"type", "file_write"}, {"path", "tasks/../tasks/a.txt"}, {"content", "内容"}},
                                    {{"type", "file_write"}}}));
  EXPECT_EQ(run.status, "success");
  EXPECT_EQ(read_file(root.path() / "tasks" / "a.txt"), "内容");
  EXPECT_TRUE(std::filesystem::exists(root.path() / "tasks" / "output.txt"));
  EXPECT_THAT(messages_of(run), ::testing::Contains("file_write | " + (root.path() / "tasks" / "a.txt").string()));
}

TEST_F(TaskEngineTest, writeThroughLinkOrToSiblingWithRootPrefix_isRefused) {
  // The sibling's path begins with the root's text, so only a component-wise scope check refuses
  // it; "up" links to the parent, so a write through it must be refused even though the written
  // path starts inside the root.
  std::filesystem::path sibling = root.path().string() + "-sibling";
  std::filesystem::create_directory_symlink(root.path().parent_path(), root.path() / "up");
  for (const std::string path : {(sibling / "x.txt").string(), std::string("up/x.txt")}) {
    auto run = run_steps(Json::array({{{"type", "file_write"}, {"path", path}}}));
    EXPECT_EQ(run.error, "write path out of project scope") << path;
  }
  // The refused write must not even create the sibling directory.
  EXPECT_FALSE(std::filesystem::exists(sibling));
}

TEST_F(TaskEngineTest, copy_replacesDestinationAndLogsBothPaths) {
  write_file(root.path() / "tasks" / "src.txt", "bytes\x01");
  write_file(root.path() / "out" / "dst.txt", "old");
  // The old destination is replaced and the non-printable byte survives the copy; the log line
  // shows both absolute paths joined by " -> ".
  auto run = run_steps(Json::array({{{"type", "file_copy"}, {"src", "tasks/src.txt"}, {"dst", "out/dst.txt"}}}));
  EXPECT_EQ(run.status, "success");
  EXPECT_EQ(read_file(root.path() / "out" / "dst.txt"), "bytes\x01");
  EXPECT_THAT(messages_of(run), ::testing::Contains("file_copy | " + (root.path() / "tasks" / "src.txt").string() +
                                                    " -> " + (root.path() / "out" / "dst.txt").string()));
}

TEST_F(TaskEngineTest, refusedOpen_isLoggedBeforeItFails) {
  auto run = run_steps(Json::array({{{"type", "open_url"}, {"value", "notepad"}}}));
  EXPECT_THAT(messages_of(run), ::testing::Contains("open_url | notepad"));
}

TEST_F(TaskEngineTest, negativeRetry_failsAtOnceWithoutLog) {
  // retry -1 means no attempt at all: the run is failed with an empty error, and no log file is
  // written.
  auto run = run_steps(Json::array(), -1);
  EXPECT_EQ(run.status, "failed");
  EXPECT_EQ(run.error, "");
  EXPECT_FALSE(std::filesystem::exists(root.path() / run.log_file));
}

TEST_F(TaskEngineTest, handEditedRetryThatIsNoInteger_stillEndsFailed) {
  // create_task would refuse a text retry, so the store is edited by hand. The run is polled up to
  // 400 times at 5 ms and must fail with an error that names the value.
  write_file(ws.task_index(), R"({"items": [{"id": "task_x", "name": "x", "steps": [], "retry": "many"}]})");
  TaskEngine reloaded(ws, policy);
  auto id = reloaded.run_task("task_x").id;
  for (int i = 0; i < 400 && reloaded.list_runs()[0].status == "running"; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(reloaded.list_runs()[0].status, "failed");
  EXPECT_THAT(reloaded.list_runs()[0].error, HasSubstr("many"));
}

struct RetryCase {
  const char* name;
  Json value;
  std::optional<long long> expected;
};

class RetryConversion : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryConversion, convertsOrRefuses) {
  const auto& c = GetParam();
  if (c.expected) {
    EXPECT_EQ(TaskEngine::retry_count(c.value), *c.expected);
  } else {
    EXPECT_THROW(TaskEngine::retry_count(c.value), Error);
  }
}

// Numbers are cut toward zero (2.9 to 2, -1.5 to -1). Text is trimmed and must be a whole integer,
// booleans count as 1 and 0, and null or a list is refused.
INSTANTIATE_TEST_SUITE_P(Cases, RetryConversion,
                         ::testing::Values(RetryCase{"integer", 2, 2}, RetryCase{"fractionCut", 2.9, 2},
                                           RetryCase{"negativeFractionCut", -1.5, -1},
                                           RetryCase{"textWithBlanks", " 3 ", 3}, RetryCase{"trueIsOne", true, 1},
                                           RetryCase{"falseIsZero", false, 0},
                                           RetryCase{"textNoInteger", "x", std::nullopt},
                                           RetryCase{"textFraction", "1.5", std::nullopt},
                                           RetryCase{"null", nullptr, std::nullopt},
                                           RetryCase{"list", Json::array(), std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TaskEngineTest, createTask_fillsNameAndIdAndStores) {
  // The id is "task_" plus 8 hex digits, and the empty name takes that id. A bad retry on the next
  // create throws before anything is stored, which leaves one task.
  Json task = engine.create_task({{"name", ""}, {"steps", Json::array()}});
  EXPECT_THAT(task["id"].get<std::string>(), ::testing::MatchesRegex("task_[0-9a-f]{8}"));
  EXPECT_EQ(task["name"], task["id"]);
  EXPECT_EQ(task["retry"], 0);
  Json stored = load_json(ws.task_index(), nullptr);
  EXPECT_EQ(stored["items"][0], task);
  EXPECT_THROW(engine.create_task({{"name", "bad"}, {"retry", "x"}}), Error);
  EXPECT_EQ(engine.task_count(), 1u) << "a refused definition stores nothing";
}

TEST_F(TaskEngineTest, createWithExistingId_replacesInPlace) {
  // Re-creating id "a" keeps its first position in the stored list instead of appending a new
  // entry.
  engine.create_task({{"id", "a"}, {"name", "first"}});
  engine.create_task({{"id", "b"}, {"name", "second"}});
  engine.create_task({{"id", "a"}, {"name", "replaced"}});
  Json stored = load_json(ws.task_index(), nullptr);
  ASSERT_EQ(stored["items"].size(), 2u);
  EXPECT_EQ(stored["items"][0]["name"], "replaced");
  EXPECT_EQ(stored["items"][1]["id"], "b");
}

TEST_F(TaskEngineTest, store_loadsUnknownMembersSkipsUnusableEntriesAndSortsNewestFirst) {
  // The entry without an id is dropped. The second "old" wins, so extra is 2. "none" has no
  // created_at and sorts last. The two equal stamps keep their file order.
  write_file(ws.task_index(), R"({"items": [
    {"id": "old", "created_at": "2024-01-01T00:00:00", "extra": 1},
    {"name": "no id"},
    {"id": "none"},
    {"id": "new", "created_at": "2025-01-01T00:00:00"},
    {"id": "tie1", "created_at": "2024-06-01T00:00:00"},
    {"id": "tie2", "created_at": "2024-06-01T00:00:00"},
    {"id": "old", "created_at": "2024-01-01T00:00:00", "extra": 2}]})");
  TaskEngine reloaded(ws, policy);
  std::vector<std::string> ids;
  for (const auto& t : reloaded.list_tasks()) ids.push_back(t["id"]);
  EXPECT_THAT(ids, ElementsAre("new", "tie1", "tie2", "old", "none"));
  EXPECT_EQ(reloaded.list_tasks()[3]["extra"], 2);
}

TEST_F(TaskEngineTest, brokenStore_givesEmptyEngineAndIsKeptAsideBeforeTheFirstSave) {
  // A truncated index gives an empty engine and is left untouched until the first save. That save
  // first keeps the old text as ".unreadable" and then writes a fresh index holding the one new
  // task.
  write_file(ws.task_index(), "{\"items\": [");
  TaskEngine reloaded(ws, policy);
  EXPECT_EQ(reloaded.task_count(), 0u);
  EXPECT_EQ(read_file(ws.task_index()), "{\"items\": [");

  reloaded.create_task({{"name", "new"}});
  EXPECT_EQ(read_file(ws.task_index().string() + ".unreadable"), "{\"items\": [");
  EXPECT_EQ(load_json(ws.task_index(), nullptr)["items"].size(), 1u);
}

TEST_F(TaskEngineTest, unknownIds_failWithTheirMessages) {
  EXPECT_EQ(testing::error_of([&] { engine.run_task("missing"); }), "task not found");
  EXPECT_EQ(testing::error_of([&] { engine.stop_run("run_missing"); }), "run not found");
}

TEST_F(TaskEngineTest, stoppingEndedRun_returnsItsFinalRecord) {
  auto run = run_steps(Json::array());
  // Stopping a run that has already ended returns its final record and leaves its status at
  // success.
  auto stopped = engine.stop_run(run.id);
  EXPECT_EQ(stopped.status, "success");
  EXPECT_EQ(wait_for_end(run.id).status, "success");
}

TEST_F(TaskEngineTest, runLogs_onlyForPlainRunIds) {
  auto run = run_steps(Json::array());
  // Logs live at logs/runs/<id>.log, so "../secret" would reach this logs/secret.log. Ids with
  // separators, a drive prefix, "..", an empty id and an unknown id all give "".
  write_file(root.path() / "logs" / "secret.log", "secret\n");
  EXPECT_THAT(engine.get_run_logs(run.id), HasSubstr("run_end | success"));
  for (const std::string id : {"../secret", "runs/../../secret", "..\\secret", "c:secret", "..", "", "run_missing"}) {
    EXPECT_EQ(engine.get_run_logs(id), "") << id;
  }
}

TEST_F(TaskEngineTest, listeners_calledOnceInOrderAndAFailingOneIsLogged) {
  std::vector<std::string> calls;
  std::mutex m;
  // The first listener throws, yet the second still runs, once, with the final status, and the
  // throw is written to the app log as "listener_error | boom".
  engine.add_listener([&](const RunRecord&) { throw std::runtime_error("boom"); });
  engine.add_listener([&](const RunRecord& r) {
    std::lock_guard lock(m);
    calls.push_back(r.status);
  });
  run_steps(Json::array());
  // Listeners may run after the run shows as ended, hence the 50 ms pause; the mutex is there
  // because the listener may be called from a thread other than the test's.
  std::this_thread::sleep_for(50ms);
  std::lock_guard lock(m);
  EXPECT_THAT(calls, ElementsAre("success"));
  EXPECT_THAT(read_file(ws.app_log()), HasSubstr("listener_error | boom"));
}

TEST_F(TaskEngineTest, runs_listNewestFirstAndRecentLimits) {
  Json task = engine.create_task({{"name", "t"}});
  std::vector<std::string> ids;
  // A task with no steps is started 7 times; list_runs returns them newest first, and
  // recent_runs(5) cuts the list to 5.
  for (int i = 0; i < 7; ++i) ids.push_back(engine.run_task(task["id"]).id);
  auto runs = engine.list_runs();
  ASSERT_EQ(runs.size(), 7u);
  EXPECT_EQ(engine.recent_runs(5).size(), 5u);
  // Equal time stamps keep the start order.
  for (size_t i = 1; i < runs.size(); ++i) EXPECT_GE(runs[i - 1].started_at, runs[i].started_at);
  // Waiting for every run ensures that none is still in progress when the engine is destroyed.
  for (const auto& id : ids) wait_for_end(id);
}

}  // namespace
}  // namespace tarnel
