// tarnel-snapshots OUTDIR: draws every page of the real window, offscreen, against a real backend
// in a temporary root, with a few tasks and runs, and writes one PNG per page for review.

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPixmap>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QThread>
#include <QThreadPool>
#include <cstdio>
#include <functional>

#include "client/api_client.h"
#include "platform/system_info.h"
#include "pages/tasks_page.h"
#include "window/app_setup.h"
#include "window/tarnel_desktop.h"

namespace {


// Keeps the event loop turning until `done` holds or the time is up.
bool wait_for(const std::function<bool()>& done, int timeout_ms) {
  // The predicate is checked before the deadline, so a condition that already holds succeeds even
  // when the time is up. Events are processed in 50 ms slices, with a 10 ms pause between them.
  QDeadlineTimer deadline(timeout_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return true;
}

// The predicate never holds, so this always runs the full time, and its false result is ignored.
void settle(int ms) { wait_for([] { return false; }, ms); }

tarnel::Json make_task(const std::string& name, std::vector<tarnel::Json> steps) {
  return tarnel::Json{{"name", name}, {"steps", steps}, {"retry", 0}};
}

// Each step is a typed value: a command line, or a sleep in seconds.
tarnel::Json command(const std::string& line) { return tarnel::Json{{"type", "command"}, {"value", line}}; }
tarnel::Json sleep_step(double seconds) { return tarnel::Json{{"type", "sleep"}, {"value", seconds}}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarnel-snapshots OUTDIR\n");
    return 2;
  }
  // Must be set before QApplication is built; a platform the caller already chose is kept, and
  // offscreen needs no display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString out_dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(out_dir)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }

  // The temporary root, and everything the backend writes into it, is removed when root goes out
  // of scope at the end of main.
  QTemporaryDir root;
  const int port = tarnel::free_loopback_port();
  if (!root.isValid() || port <= 0) {
    std::fprintf(stderr, "cannot prepare a temporary root and port\n");
    return 1;
  }
  tarnel::DesktopOptions options;
  options.root = root.path().toStdString();
  options.api_port = port;
  // The icon and logo come from beside the executable, since the temporary root holds neither.
  options.resource_dir = tarnel::executable_dir();
  tarnel::configure_application(app, options);

  int status = 0;
  {
    tarnel::TarnelDesktop window(options);
    tarnel::apply_window_icon(window, options);
    window.set_error_presenter([](const QString& message) {
      std::fprintf(stderr, "error shown: %s\n", message.toUtf8().constData());
    });
    window.show();
    if (!wait_for([&] { return window.backend_ready(); }, 20000)) {
      std::fprintf(stderr, "backend did not start: %s\n", window.backend_boot_error().toUtf8().constData());
      return 1;
    }

    // Content for the tasks page: finished runs, a failed one and one still running.
    const tarnel::ApiClient api("http://127.0.0.1:" + std::to_string(port));
    // The last task sleeps 60 seconds, so its run is still going when the page is drawn.
    const std::vector<tarnel::Json> tasks = {
        make_task("每日备份", {command("echo 开始备份 config 目录"), sleep_step(0.2), command("echo 备份完成")}),
        make_task("清理临时文件", {command("echo 扫描 tasks 目录"), command("echo 已清理 3 个文件")}),
        make_task("检查网络", {command("ping_missing_tool 127.0.0.1")}),
        make_task("长时间监控", {command("echo 监控开始"), sleep_step(60)}),
    };
    std::vector<std::string> ids;
    for (const auto& task : tasks) {
      const tarnel::ApiResult created = api.post("/api/tasks", task);
      if (!created.ok()) {
        std::fprintf(stderr, "cannot create a task: %s\n", created.error().toUtf8().constData());
        return 1;
      }
      // A response without an id stores an empty one.
      ids.push_back(created.data().value("id", ""));
    }
    // Run responses are not checked; the wait on the tasks page below catches runs that did not
    // start.
    for (const auto& id : ids) api.post("/api/tasks/" + id + "/run");
    settle(2500);  // every poll timer has fired and been answered at least once

    const char* keys[] = {"home", "nl", "tasks", "model", "skills", "im", "settings"};
    for (const char* key : keys) {
      window.switch_page(QString::fromLatin1(key));
      if (QString::fromLatin1(key) == "tasks") {
        tarnel::TasksPage* page = window.page_tasks;
        // Four tasks were created and each was run once, so a complete page lists at least four of
        // each.
        if (!wait_for([&] { return page->run_list->count() >= 4 && page->task_list->count() >= 4; }, 8000)) {
          std::fprintf(stderr, "the tasks page did not list the tasks and runs\n");
          status = 1;
        }
        page->task_list->setCurrentRow(0);
        // The first successful run, so the log view shows a whole run.
        for (int row = 0; row < page->run_list->count(); ++row) {
          // Relies on the text of a run list item ending with the run's status.
          if (page->run_list->item(row)->text().endsWith("success")) {
            page->run_list->setCurrentRow(row);
            break;
          }
        }
        // A run_end line shows that the log has reached the end of the run.
        if (!wait_for([&] { return page->run_logs->toPlainText().contains("run_end"); }, 5000)) {
          std::fprintf(stderr, "the tasks page did not show the selected run's log\n");
          status = 1;
        }
      }
      settle(400);  // the page's own requests on switching
      const QString file = QDir(out_dir).filePath(QString::fromLatin1(key) + ".png");
      // grab() draws the whole window, including the side and bottom panels, not just the page.
      if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot write %s\n", file.toUtf8().constData());
        status = 1;
      }
    }
  }
  // Waits for pool jobs, such as a bootstrap still running, before the application object is
  // destroyed.
  QThreadPool::globalInstance()->waitForDone();
  return status;
}
