/*
 * An empty content frame with zero margins and a stretch, styled like the other pages through its
 * object name.
 */
#include "pages/placeholder_page.h"

#include <QVBoxLayout>

namespace tarnel {

PlaceholderPage::PlaceholderPage(QWidget* parent) : QFrame(parent) {
  setObjectName("contentPage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch();
}

}  // namespace tarnel
