/*
 * Shows one status row; set_state writes the dot's "on" property and the value text, and is_on and
 * value_text read them back.
 */
#include "pages/status_lamp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace tarnel {

StatusLamp::StatusLamp(const QString& title, QWidget* parent) : QFrame(parent) {
  setObjectName("statusLamp");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  dot_ = new QLabel(QStringLiteral("●"), this);
  dot_->setObjectName("lampDot");
  // The property holds the text "true" or "false" rather than a bool, and is_on compares against
  // that text.
  dot_->setProperty("on", QStringLiteral("false"));
  row->addWidget(dot_);
  row->addWidget(new QLabel(title, this));
  row->addStretch();
  // The value shows this starting text until the first set_state.
  value_ = new QLabel(QStringLiteral("未知"), this);
  value_->setObjectName("lampValue");
  row->addWidget(value_);
}

void StatusLamp::set_state(bool online, const QString& text) {
  dot_->setProperty("on", online ? QStringLiteral("true") : QStringLiteral("false"));
  // A dynamic property only takes effect in the style sheet after the style is applied again.
  dot_->style()->unpolish(dot_);
  dot_->style()->polish(dot_);
  dot_->update();
  value_->setText(text);
}

QString StatusLamp::value_text() const { return value_->text(); }

bool StatusLamp::is_on() const { return dot_->property("on").toString() == QStringLiteral("true"); }

}  // namespace tarnel
