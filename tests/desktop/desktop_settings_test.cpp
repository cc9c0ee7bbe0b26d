/*
 * Checks how the desktop settings file is read and how starting a window rewrites it.
 * load_desktop_cfg is fed raw bytes, including a byte-order mark and non-object JSON, and must
 * fall back to a default object unless it gets an object. Building TarnelDesktop with offline
 * options then shows that the saved file keeps existing keys and values, adds missing defaults
 * after them and has no byte-order mark.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/json_file.h"
#include "core/workspace.h"
#include "window/desktop_options.h"
#include "window/desktop_settings.h"
#include "window/tarnel_desktop.h"

#include "desktop_test_support.h"

using namespace tarnel;

namespace {
// Writes raw bytes after creating parent directories, so a test can place a BOM or broken text
// that save_json never writes.
void write_bytes(const std::filesystem::path& file, const QByteArray& bytes) {
  std::filesystem::create_directories(file.parent_path());
  QFile out(QString::fromStdString(file.string()));
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(bytes);
}

QByteArray read_bytes(const std::filesystem::path& file) {
  QFile in(QString::fromStdString(file.string()));
  // A file that cannot be opened reads as an empty array, which the later parse rejects.
  return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

QStringList keys_of(const Json& object) {
  QStringList keys;
  // Keys come out in the Json's iteration order, so comparing the list checks the order written to
  // disk.
  for (auto it = object.begin(); it != object.end(); ++it) keys << QString::fromStdString(it.key());
  return keys;
}

// Comparing dumped text tells false apart from an empty string or null.
QString text(const Json& value) { return QString::fromStdString(value.dump()); }
}  // namespace

class DesktopSettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void loadDesktopCfg_readsOrFallsBack_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF{\"github_repo\": \"a/b\"}")
                                     << R"({"github_repo":"a/b"})";
    QTest::newRow("not JSON") << QByteArray("{broken") << R"({"first_run_done":false})";
    QTest::newRow("an array is not an object") << QByteArray("[1, 2]") << R"({"first_run_done":false})";
    // Any JSON that is not an object, even a valid string, falls back to the same default.
    QTest::newRow("a string is not an object") << QByteArray("\"x\"") << R"({"first_run_done":false})";
  }
  void loadDesktopCfg_readsOrFallsBack() {
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const auto file = std::filesystem::path(dir.path().toStdString()) / "config" / "desktop_ui.json";
    write_bytes(file, content);
    QCOMPARE(QString::fromStdString(load_desktop_cfg(file).dump()), expected);
  }

  void windowStart_withoutFile_writesDefaultsInOrder() {
    QTemporaryDir root;
    // Offline options make the backend start fail at once, so this sees only the settings written
    // while the window is built.
    TarnelDesktop window(testing::offline_options(root));
    const auto file = Workspace(root.path().toStdString()).desktop_cfg_file();
    const QByteArray written = read_bytes(file);
    QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
    const Json saved = Json::parse(written.toStdString());
    // Defaults are written in this fixed order. github_repo is present, but its default value is
    // not pinned here.
    QCOMPARE(keys_of(saved), (QStringList{"first_run_done", "update_manifest_url", "github_repo", "ignore_update_version"}));
    QCOMPARE(text(saved["first_run_done"]), text(Json(false)));
    QCOMPARE(text(saved["update_manifest_url"]), text(Json(DEFAULT_UPDATE_MANIFEST_URL)));
    QCOMPARE(text(saved["ignore_update_version"]), text(Json("")));
    // The window's settings in memory equal what it saved.
    QCOMPARE(text(window.ui_cfg()), text(saved));
  }

  void windowStart_keepsUnknownKeysAndValues() {
    QTemporaryDir root;
    const auto file = Workspace(root.path().toStdString()).desktop_cfg_file();
    write_bytes(file, QByteArray("\xEF\xBB\xBF{\"theme\": \"暗\", \"github_repo\": \"me/fork\"}"));
    TarnelDesktop window(testing::offline_options(root));
    const Json saved = Json::parse(read_bytes(file).toStdString());
    // Existing keys keep their place and values, and missing defaults follow them. first_run_done
    // is not among the keys this case expects.
    QCOMPARE(keys_of(saved), (QStringList{"theme", "github_repo", "update_manifest_url", "ignore_update_version"}));
    QCOMPARE(text(saved["theme"]), text(Json("暗")));
    QCOMPARE(text(saved["github_repo"]), text(Json("me/fork")));
  }
};

QTEST_MAIN(DesktopSettingsTest)
#include "desktop_settings_test.moc"
