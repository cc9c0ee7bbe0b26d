/*
 * Lays out three status lamps in a row and drives the task lamp from the results of run-list
 * polls.
 */
#include "pages/home_page.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "pages/status_lamp.h"

namespace tarnel {

HomePage::HomePage(QWidget* parent) : QFrame(parent) {
  setObjectName("contentPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* lamps = new QHBoxLayout();
  lamp_model = new StatusLamp(QStringLiteral("模型"), this);
  lamp_task = new StatusLamp(QStringLiteral("任务引擎"), this);
  lamp_im = new StatusLamp(QStringLiteral("IM 连接"), this);
  lamps->addWidget(lamp_model);
  lamps->addWidget(lamp_task);
  lamps->addWidget(lamp_im);
  layout->addLayout(lamps);
  layout->addStretch();
}

void HomePage::update_task_lamp(const ApiResult& result) {
  // A failed poll leaves the lamp's last state as it was.
  if (!result.ok()) return;
  int running = 0;
  const Json& runs = result.data();
  if (runs.is_array()) {
    std::size_t seen = 0;
    for (const Json& run : runs) {
      // Only the first 300 entries are examined, so the count shown is at most 300.
      if (seen++ >= 300) break;
      // Entries that are not objects or whose status is missing or not a string are not counted.
      if (run.is_object() && run.value("status", Json()).is_string() && run["status"] == "running") ++running;
    }
  }
  lamp_task->set_state(true, QStringLiteral("运行中 %1").arg(running));
}

}  // namespace tarnel
