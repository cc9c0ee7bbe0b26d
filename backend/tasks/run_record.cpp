/*
 * Turns a run record into JSON; ended_at becomes null while the run has no end time, and every
 * other member is written as text.
 */
#include "tasks/run_record.h"

namespace tarnel {

Json RunRecord::to_json() const {
  return Json{{"id", id},
              {"task_id", task_id},
              {"task_name", task_name},
              {"trigger", trigger},
              {"status", status},
              {"started_at", started_at},
              {"ended_at", ended_at ? Json(*ended_at) : Json(nullptr)},
              {"error", error},
              {"log_file", log_file}};
}

}  // namespace tarnel
