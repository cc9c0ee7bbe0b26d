/*
 * Pure text helpers for the start-up row and the error dialogs: a memory grade, a shortened
 * failure label, and a mapping from raw failure texts to user messages.
 */
#include "window/startup_text.h"

namespace tarnel {

QString machine_grade(std::optional<std::uint64_t> total_memory_bytes) {
  if (!total_memory_bytes) return QStringLiteral("mid");
  // 1073741824 is 2^30, so 12884901888 bytes is 12.0 GiB and grades "mid", while exactly 8 GiB
  // still grades "low".
  const double gib = static_cast<double>(*total_memory_bytes) / 1073741824.0;
  if (gib <= 8.0) return QStringLiteral("low");
  if (gib <= 16.0) return QStringLiteral("mid");
  return QStringLiteral("high");
}

QString boot_failure_label(const QString& error) {
  QString detail = error.trimmed();
  if (detail.isEmpty()) {
    detail = QStringLiteral("可重试");
  } else if (detail.size() > 120) {
    // A 150-character error becomes its first 120 characters plus "...", 123 characters in all.
    detail = detail.left(120) + QStringLiteral("...");
  }
  return QStringLiteral("本地服务：启动失败（%1）").arg(detail);
}

QString friendly_error(const QString& text) {
  const QString stripped = text.trimmed();
  // Matching is done on the lowered copy, so it ignores case, while interpolated messages show the
  // trimmed original.
  const QString lower = stripped.toLower();
  auto has = [&lower](const char* needle) { return lower.contains(QLatin1String(needle)); };

  if (has("llama-server not found")) {
    return QStringLiteral("缺少本地模型运行组件：tools/llama-server。请先放入该文件后再启动模型。");
  }
  if (has("no local model file")) return QStringLiteral("未检测到本地模型文件。请先在模型页点击“下载一键安装”。");
  if (has("download url must start with http/https")) {
    return QStringLiteral("下载链接格式不正确，请使用 http/https 直链。");
  }
  if (has("model file not found")) return QStringLiteral("模型文件不存在，可能未下载完成。请重新下载或重试。");
  // Checked before the backend rules, so a text holding both "backend_unreachable" and "http 404"
  // gets the network message.
  if (has("http 4") || has("http 5")) return QStringLiteral("网络请求失败：%1。请检查网络/代理后重试。").arg(stripped);
  if (has("backend_unreachable") || has("failed to establish a new connection") || has("winerror 10061")) {
    return QStringLiteral("本地服务未启动或启动失败。请关闭后重新打开 Tarnel；若仍失败，请反馈 logs/app.log。");
  }
  if (has("backend_start_exception")) return QStringLiteral("本地服务启动异常：%1").arg(stripped);
  if (has("backend_start_timeout")) {
    return QStringLiteral("本地服务启动超时，请稍后重试；若持续失败，请反馈 logs/app.log。");
  }
  return stripped;
}

}  // namespace tarnel
