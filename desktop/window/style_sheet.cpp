/*
 * Holds the single Qt style sheet, which is applied once to the main window so it cascades to
 * every child. Rules pick widgets by the object names that the window and its pages set, such as
 * appRoot, leftPanel, navBtn, topTitle and bootStatus. Other rules pick widgets by class: line
 * edits, text edits, progress bars, check boxes and vertical scroll bars. Checkable navBtn buttons
 * get a distinct checked look, which is how the current page shows in both navigation areas. The
 * lampDot rule also matches a dynamic "on" property, so its colour changes only when that property
 * is true.
 */
#include "window/style_sheet.h"

namespace tarnel {

// Returns a fresh QString on each call. Three button variants are chosen by the object names
// primary, secondary and ghost. The vertical scroll bar is narrowed to 8 pixels, with its arrow
// buttons collapsed to zero height. appRoot, rightPanel and contentPage share one background, so
// stacked pages blend into the panel around them.
QString tarnel_style_sheet() {
  // "Microsoft YaHei UI" exists on Windows only; the CJK families after it keep Chinese legible elsewhere.
  return QStringLiteral(R"QSS(
#appRoot { background: #f3f7fb; }
QWidget {
  color: #26384e;
  font-family: "Microsoft YaHei UI", "Microsoft YaHei", "Noto Sans CJK SC", "WenQuanYi Micro Hei";
  font-size: 14px;
}
#leftPanel { background: #ffffff; border: none; border-right: 1px solid #dde7f1; }
#rightPanel, #contentPage { background: #f3f7fb; }
#contentPageScroll { background: transparent; border: none; }
#contentPageScroll > QWidget > QWidget { background: #f3f7fb; }
#bottomNav { background: transparent; border: none; border-top: 1px solid #dce8f3; }
#search, QLineEdit {
  background: #ffffff; border: 1px solid #d6e2ee; border-radius: 12px; padding: 8px 10px;
}
QTextEdit { background: #ffffff; border: 1px solid #d6e2ee; border-radius: 12px; padding: 8px; }
#navBtn {
  background: #f7fafe; border: 1px solid #dce8f3; border-radius: 11px; text-align: left; padding: 9px 12px;
}
#navBtn:hover { background: #eef6ff; border-color: #bdd6ed; }
#navBtn:checked { background: #e9f4ff; color: #1f5c97; border-color: #aac9ea; font-weight: 600; }
#topTitle { color: #203349; font-size: 19px; font-weight: 700; }
#homeHero { background: #ffffff; border: 1px solid #dce8f3; border-radius: 16px; }
#braskoTitle { color: #2b3650; font-size: 56px; font-weight: 700; letter-spacing: 1px; }
#braskoSub { color: #6f8297; font-size: 18px; }
#statusLamp { background: #ffffff; border: 1px solid #dce8f3; border-radius: 12px; }
#lampDot { color: #ea6d76; font-size: 16px; }
#lampDot[on="true"] { color: #1f9f74; }
#lampValue { color: #5f748a; font-size: 12px; }
#panel { background: #ffffff; border: 1px solid #dce8f3; border-radius: 14px; padding: 6px; }
#list { background: #fbfdff; border: 1px solid #d8e4f0; border-radius: 12px; padding: 4px; }
#logView { background: #fbfdff; border: 1px solid #d8e4f0; border-radius: 12px; padding: 8px; }
#chatView { background: #fbfdff; border: 1px solid #d8e4f0; border-radius: 16px; padding: 10px; }
QPushButton#primary {
  background: #2f88c8; color: #ffffff; border: 1px solid #549fd5; border-radius: 10px; padding: 8px 12px;
}
QPushButton#secondary {
  background: #edf5fc; color: #33506d; border: 1px solid #c8dcef; border-radius: 10px; padding: 8px 12px;
}
QPushButton#ghost {
  background: #ffffff; color: #3d607e; border: 1px solid #d1e0ef; border-radius: 10px; padding: 8px 12px;
}
#providerBlock { background: #f9fcff; border: 1px solid #dbe8f4; border-radius: 12px; }
#imGuide {
  background: #f7fbff; color: #45617c; border: 1px solid #d5e5f4; border-radius: 10px; padding: 10px 12px;
}
#bootStatus { color: #4f6b87; font-size: 12px; }
#homeInput { border-radius: 18px; padding: 10px 12px; }
#leftBrandLogo { background: transparent; }
QProgressBar {
  background: #eef4fb; color: #3e5d7b; border: 1px solid #d0dfed; border-radius: 8px;
  text-align: center; height: 18px;
}
QProgressBar::chunk { background: #4da0dc; border-radius: 7px; }
QCheckBox::indicator {
  background: #ffffff; border: 1px solid #b6cade; border-radius: 4px; width: 16px; height: 16px;
}
QCheckBox::indicator:checked { background: #2f88c8; border-color: #5ba6db; }
QScrollBar:vertical { background: transparent; border: none; width: 8px; margin: 8px 2px 8px 2px; }
QScrollBar::handle:vertical { background: #c3d5e8; border-radius: 4px; min-height: 36px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)QSS");
}

}  // namespace tarnel
