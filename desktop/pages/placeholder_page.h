#pragma once
#include <QFrame>

namespace tarnel {

// A page whose features are not built yet: it holds its place in the stack and nothing else.
class PlaceholderPage final : public QFrame {
  Q_OBJECT
 public:
  explicit PlaceholderPage(QWidget* parent = nullptr);
};

}  // namespace tarnel
