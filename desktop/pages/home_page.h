#pragma once
#include <QFrame>

#include "client/api_result.h"

namespace tarnel {

class StatusLamp;

// The home console. For now it holds the three status lamps; only the task lamp has a source yet.
class HomePage final : public QFrame {
  Q_OBJECT
 public:
  explicit HomePage(QWidget* parent = nullptr);

  // Every successful run poll turns the task lamp on with the number of running runs.
  void update_task_lamp(const ApiResult& result);

  StatusLamp* lamp_model;
  StatusLamp* lamp_task;
  StatusLamp* lamp_im;
};

}  // namespace tarnel
