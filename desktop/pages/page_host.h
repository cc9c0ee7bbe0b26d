/*
 * Declares the calls a page makes into the main window, so a page depends on this interface rather
 * than on the window class.
 */
#pragma once
#include <QString>
#include <optional>
#include <string>

#include "client/job_dispatcher.h"

class QTextEdit;

namespace tarnel {

// What a page may ask of the main window: jobs, navigation, messages and the shared polls.
class PageHost {
 public:
  virtual ~PageHost() = default;

  // A keyed request: by default a 6-second limit, and nothing new starts while the same key is
  // still out.
  virtual void _submit_request(const QString& key, const std::string& method, const std::string& path,
                               const std::optional<Json>& payload = std::nullopt, int timeout = 6,
                               bool skip_if_running = true) = 0;
  // A one-shot request: the host makes a fresh key from the tag, and on_done receives the result.
  virtual void _submit_one_shot(const QString& tag, const std::string& method, const std::string& path,
                                const std::optional<Json>& payload = std::nullopt, int timeout = 8,
                                ResultHandler on_done = {}) = 0;
  virtual void _set_text_limited(QTextEdit* widget, const QString& text, std::optional<int> max_lines = std::nullopt) = 0;
  virtual void show_error(const QString& text) = 0;
  virtual void switch_page(const QString& key) = 0;
  virtual QString current_page_key() const = 0;
  virtual void request_task_and_runs() = 0;
  virtual void request_logs() = 0;
};

}  // namespace tarnel
