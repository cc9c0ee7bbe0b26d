/*
 * Starts the real backend on loopback with port 0 in a fresh temporary root and drives it over
 * HTTP. The fixture binds first to learn the port and then hands the server to a thread; call and
 * data_of send a request and unwrap the JSON envelope. Parameterised cases check that bad paths,
 * methods, bodies, content types, hosts, origins and cross-site fetches are refused with a status
 * and a detail while the server keeps serving. Other tests cover task creation, run and stop,
 * logs, the OpenAPI document, body size, the router's error kinds, and how servers bind, stop and
 * log failures.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "backend_host.h"
#include "core/error.h"
#include "core/json_file.h"
#include "net/api_router.h"
#include "net/http_client.h"
#include "platform/system_info.h"
#include "runtime.h"
#include "temp_root.h"

namespace tarnel {
namespace {

using ::testing::HasSubstr;
using testing::TempRoot;
using Headers = std::vector<std::pair<std::string, std::string>>;

// The real backend on an ephemeral port in a fresh root.
class ApiTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, and bind returns the one chosen, so the port is known
  // before the thread takes ownership and starts serving.
  ApiTest() {
    auto server = std::make_unique<BackendServer>(BackendOptions{root.path(), "127.0.0.1", 0});
    port = server->bind();
    backend = std::make_unique<BackendThread>(std::move(server));
  }

  // Passing headers replaces the default list, so a case given {} sends no Content-Type at all.
  HttpClientResponse call(const std::string& method, const std::string& path, const std::string& body = "",
                          Headers headers = {{"Content-Type", "application/json"}}) {
    HttpClientRequest request;
    request.method = method;
    request.url = "http://127.0.0.1:" + std::to_string(port) + path;
    request.body = body;
    request.headers = std::move(headers);
    auto response = HttpClient().send(request);
    // Refused requests come through here too and still pass this check, so it concerns the
    // transfer; each test judges the HTTP status itself.
    EXPECT_TRUE(response.ok()) << response.error;
    return response;
  }

  // Every successful answer is an envelope {"ok": true, "error": null, "data": ...}; only the data
  // part is returned.
  Json data_of(const HttpClientResponse& response) {
    Json envelope = Json::parse(response.body);
    EXPECT_EQ(envelope["ok"], true);
    EXPECT_TRUE(envelope["error"].is_null());
    return envelope["data"];
  }

  Json create(const std::string& body) { return data_of(call("POST", "/api/tasks", body)); }

  // Declared before backend, so it is destroyed after it: the backend thread stops before the
  // temporary root is removed.
  TempRoot root;
  int port = 0;
  std::unique_ptr<BackendThread> backend;
};

struct RefusalCase {
  const char* name;
  std::string method;
  std::string path;
  std::string body;
  Headers headers;
  long status;
  std::string body_part;
};

class Refusal : public ApiTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, answersStatusAndDetail) {
  const auto& c = GetParam();
  auto response = call(c.method, c.path, c.body, c.headers);
  EXPECT_EQ(response.status, c.status) << response.body;
  EXPECT_THAT(response.body, HasSubstr(c.body_part));
  // This runs after every case, so a refusal that broke request handling or the task store would
  // show up here as a second failure.
  EXPECT_EQ(create("{\"name\":\"probe\",\"steps\":[]}")["name"], "probe") << "the server keeps serving";
}

const Headers kJson = {{"Content-Type", "application/json"}};

// Each case names its test through the lambda below, and body_part only has to appear somewhere in
// the body; for example, a missing name gives a 422 whose detail holds "loc":["body","name"].
INSTANTIATE_TEST_SUITE_P(
    Cases, Refusal,
    ::testing::Values(
        RefusalCase{"unknownPath", "GET", "/api/nothing", "", {}, 404, R"({"detail":"Not Found"})"},
        RefusalCase{"wrongMethod", "DELETE", "/api/tasks", "", {}, 405, R"({"detail":"Method Not Allowed"})"},
        RefusalCase{"runOfUnknownTask", "POST", "/api/tasks/nope/run", "{}", kJson, 400, R"({"detail":"task not found"})"},
        RefusalCase{"stopOfUnknownRun", "POST", "/api/runs/nope/stop", "", {}, 400, R"({"detail":"run not found"})"},
        RefusalCase{"missingName", "POST", "/api/tasks", R"({"steps":[]})", kJson, 422, R"("loc":["body","name"])"},
        RefusalCase{"missingSteps", "POST", "/api/tasks", R"({"name":"a"})", kJson, 422, R"("loc":["body","steps"])"},
        RefusalCase{"numberAsName", "POST", "/api/tasks", R"({"name":5,"steps":[]})", kJson, 422, "valid string"},
        RefusalCase{"stepNotObject", "POST", "/api/tasks", R"({"name":"a","steps":["x"]})", kJson, 422,
                    R"("loc":["body","steps",0])"},
        RefusalCase{"retryAsText", "POST", "/api/tasks", R"({"name":"a","steps":[],"retry":"1"})", kJson, 422,
                    "valid integer"},
        RefusalCase{"malformedJson", "POST", "/api/tasks", R"({"name":)", kJson, 422, "not valid JSON"},
        RefusalCase{"notAnObject", "POST", "/api/tasks", R"(["name"])", kJson, 422, "JSON object"},
        RefusalCase{"textPlainBody", "POST", "/api/tasks", R"({"name":"a","steps":[]})",
                    {{"Content-Type", "text/plain"}}, 422, "application/json"},
        RefusalCase{"formBody", "POST", "/api/tasks", R"({"name":"a","steps":[]})",
                    {{"Content-Type", "application/x-www-form-urlencoded"}}, 422, "application/json"},
        RefusalCase{"linesNotInteger", "GET", "/api/runs/x/logs?lines=abc", "", {}, 422, R"("loc":["query","lines"])"},
        RefusalCase{"foreignHost", "GET", "/api/tasks", "", {{"Host", "evil.example:8765"}}, 403, "host"},
        RefusalCase{"loopbackHostOtherPort", "GET", "/api/tasks", "", {{"Host", "127.0.0.1:1"}}, 403, "host"},
        RefusalCase{"foreignOrigin", "POST", "/api/tasks", R"({"name":"a","steps":[]})",
                    {{"Content-Type", "application/json"}, {"Origin", "http://evil.example"}}, 403, "origin"},
        RefusalCase{"nullOrigin", "GET", "/api/tasks", "", {{"Origin", "null"}}, 403, "origin"},
        RefusalCase{"crossSiteFetch", "GET", "/api/runs", "", {{"Sec-Fetch-Site", "cross-site"}}, 403, "cross-site"}),
    [](const auto& info) { return std::string(info.param.name); });

// Loopback spelled as localhost or [::1] with this port, an Origin on this port, and a same-origin
// fetch are all served; only headers[0] is printed on failure because each list has a single
// header.
TEST_F(ApiTest, localCallersWithLoopbackNamesAreServed) {
  const std::string port_text = std::to_string(port);
  for (const Headers& headers :
       {Headers{{"Host", "localhost:" + port_text}}, Headers{{"Host", "[::1]:" + port_text}},
        Headers{{"Origin", "http://127.0.0.1:" + port_text}}, Headers{{"Sec-Fetch-Site", "same-origin"}}}) {
    EXPECT_EQ(call("GET", "/api/runs", "", headers).status, 200) << headers[0].first << ": " << headers[0].second;
  }
}

// The given id is replaced, the empty name becomes the new id, retry defaults to 0 and the unknown
// "extra" member is dropped; the listing then returns the same object.
TEST_F(ApiTest, createTask_ignoresGivenIdAndNamesEmptyAfterNewId) {
  Json task = create(R"({"id":"mine","name":"","steps":[{"type":"sleep","value":0}],"extra":1})");
  EXPECT_NE(task["id"], "mine");
  EXPECT_EQ(task["name"], task["id"]);
  EXPECT_EQ(task["retry"], 0);
  EXPECT_FALSE(task.contains("extra"));
  Json listed = data_of(call("GET", "/api/tasks"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], task);
}

TEST_F(ApiTest, contentTypeParametersAreAccepted) {
  auto response = call("POST", "/api/tasks", R"({"name":"任务","steps":[]})",
                       {{"Content-Type", "Application/JSON; charset=utf-8"}});
  EXPECT_EQ(response.status, 200);
  EXPECT_THAT(response.body, HasSubstr("\"name\":\"任务\"")) << "non-ASCII is sent as is";
}

// The sleep step of 5 keeps the run going long enough to stop it while it is still running.
TEST_F(ApiTest, runStopAndLogs_throughTheRoutes) {
  Json task = create(R"({"name":"wait","steps":[{"type":"sleep","value":5}]})");
  Json run = data_of(call("POST", "/api/tasks/" + task["id"].get<std::string>() + "/run", "{}"));
  EXPECT_EQ(run["status"], "running");
  EXPECT_EQ(run["trigger"], "ui");
  EXPECT_TRUE(run["ended_at"].is_null());
  EXPECT_EQ(run["log_file"], "logs/runs/" + run["id"].get<std::string>() + ".log");
  const std::string run_id = run["id"];

  // The stop answer carries the run's id, but the run may still be running, so the list is polled
  // up to 200 times at 10 ms, about 2 s; with a single run, runs[0] is that run.
  Json stopped = data_of(call("POST", "/api/runs/" + run_id + "/stop", "{}"));
  EXPECT_EQ(stopped["id"], run_id);
  Json runs;
  for (int i = 0; i < 200; ++i) {
    runs = data_of(call("GET", "/api/runs"));
    if (runs[0]["status"] != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(runs[0]["status"], "stopped");

  // lines=1 returns only the last log line, which is the stop error; an unknown run id gives an
  // empty log inside a normal envelope, not a refusal.
  Json logs = data_of(call("GET", "/api/runs/" + run_id + "/logs?lines=1"));
  EXPECT_EQ(logs["run_id"], run_id);
  EXPECT_THAT(logs["logs"].get<std::string>(), ::testing::EndsWith(" | run_error | run stopped by user\n"));
  EXPECT_EQ(data_of(call("GET", "/api/runs/nope/logs"))["logs"], "");
}

// Paths use the {task_id} and {run_id} template form, and the create route's schema marks name and
// steps as required.
TEST_F(ApiTest, openapiDescribesEveryRoute) {
  auto response = call("GET", "/openapi.json");
  ASSERT_EQ(response.status, 200);
  Json doc = Json::parse(response.body);
  EXPECT_EQ(doc["info"]["title"], "Tarnel Local API");
  const auto& paths = doc["paths"];
  for (const auto& [path, method] : std::vector<std::pair<std::string, std::string>>{
           {"/api/tasks", "get"}, {"/api/tasks", "post"}, {"/api/tasks/{task_id}/run", "post"},
           {"/api/runs/{run_id}/stop", "post"}, {"/api/runs", "get"}, {"/api/runs/{run_id}/logs", "get"}}) {
    EXPECT_TRUE(paths.contains(path) && paths[path].contains(method)) << method << " " << path;
  }
  EXPECT_EQ(paths["/api/tasks"]["post"]["requestBody"]["content"]["application/json"]["schema"]["required"],
            Json::array({"name", "steps"}));
}

// A body of 17 × 1024 × 1024 = 17,825,792 spaces is answered with 413, and the request after it is
// still served.
TEST_F(ApiTest, oversizedBody_isRefusedWithoutHarm) {
  auto response = call("POST", "/api/tasks", std::string(17 * 1024 * 1024, ' '));
  EXPECT_EQ(response.status, 413);
  EXPECT_EQ(call("GET", "/api/runs").status, 200);
}

// Error kinds are decided in one place; a route that fails unexpectedly answers plain text.
TEST(ApiRouterKinds, errorsBecomeTheirAnswers) {
  // One route of each kind throws: a catching route turns Error into a 400 JSON detail, a passing
  // route lets it out as a plain-text 500, and a webhook route keeps the 403 of its HttpError.
  ApiRouter router("t", "1");
  router.add({"GET", "/catching", RouteKind::catching, "", std::nullopt, {},
              [](HttpRequest&) -> HttpResponse { throw Error("model file not found"); }});
  router.add({"GET", "/passing", RouteKind::passing, "", std::nullopt, {},
              [](HttpRequest&) -> HttpResponse { throw Error("model file not found"); }});
  router.add({"GET", "/webhook", RouteKind::webhook, "", std::nullopt, {},
              [](HttpRequest&) -> HttpResponse { throw HttpError(403, "invalid secret"); }});
  struct Case {
    const char* path;
    int status;
    std::string content_type;
    std::string body;
  };
  for (const auto& c : {Case{"/catching", 400, "application/json", R"({"detail":"model file not found"})"},
                        Case{"/passing", 500, "text/plain; charset=utf-8", "Internal Server Error"},
                        Case{"/webhook", 403, "application/json", R"({"detail":"invalid secret"})"}}) {
    HttpRequest request;
    request.method = "GET";
    request.path = c.path;
    auto response = router.dispatch(request);
    EXPECT_EQ(response.status, c.status) << c.path;
    EXPECT_EQ(response.content_type, c.content_type) << c.path;
    EXPECT_EQ(response.body, c.body) << c.path;
  }
}

TEST(BackendStart, secondServerOnTakenPort_failsToBindWithClearError) {
  TempRoot a, b;
  BackendServer first({a.path(), "127.0.0.1", 0});
  int port = first.bind();
  BackendServer second({b.path(), "127.0.0.1", port});
  EXPECT_THAT(testing::error_of([&] { second.bind(); }), HasSubstr("cannot listen on 127.0.0.1:" + std::to_string(port)));
}

TEST(BackendStart, stoppingAtAnyMomentFreesThePort) {
  TempRoot root;
  // The server and its thread are destroyed after 0, 1, 5 and 50 ms, so the stop lands at
  // different points of start-up; each time, a probe with a 200 ms timeout must find the port
  // closed.
  for (int delay_ms : {0, 1, 5, 50}) {
    int port = 0;
    {
      auto server = std::make_unique<BackendServer>(BackendOptions{root.path(), "127.0.0.1", 0});
      port = server->bind();
      BackendThread thread(std::move(server));
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    EXPECT_FALSE(tcp_probe("127.0.0.1", port, std::chrono::milliseconds(200))) << "after " << delay_ms << " ms";
  }
  // A server that was bound but never given a thread must also free its port when it is destroyed.
  int bound_only = 0;
  {
    BackendServer never_served({root.path(), "127.0.0.1", 0});
    bound_only = never_served.bind();
  }
  EXPECT_FALSE(tcp_probe("127.0.0.1", bound_only, std::chrono::milliseconds(200))) << "bound, never served";
}

TEST(BackendStart, failureInsideTheThreadIsLogged) {
  TempRoot a, b;
  BackendServer first({a.path(), "127.0.0.1", 0});
  int port = first.bind();
  // The thread's own bind fails on the taken port; finished is polled up to 500 times at 5 ms,
  // about 2.5 s, and the failure must appear in b's app.log under both the run and the thread
  // events.
  auto thread = start_backend_thread({b.path(), "127.0.0.1", port});
  for (int i = 0; i < 500 && !thread->finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(thread->finished());
  std::string log = testing::read_file(b.path() / "logs" / "app.log");
  EXPECT_THAT(log, HasSubstr("| runtime_started\n"));
  EXPECT_THAT(log, HasSubstr("| backend_run_error | cannot listen on"));
  EXPECT_THAT(log, HasSubstr("| backend_thread_error | cannot listen on"));
}

}  // namespace
}  // namespace tarnel
