#pragma once
#include <QFrame>

class QLabel;

namespace tarnel {

// A coloured dot, a title and a value in one row; the dot's colour follows the "on" property.
class StatusLamp final : public QFrame {
  Q_OBJECT
 public:
  explicit StatusLamp(const QString& title, QWidget* parent = nullptr);

  void set_state(bool online, const QString& text);
  QString value_text() const;
  bool is_on() const;

 private:
  QLabel* dot_;
  QLabel* value_;
};

}  // namespace tarnel
