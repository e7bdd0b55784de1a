/*
 * Cuts and joins paths by their characters alone, without touching the disk; one delimiter test
 * serves both of the other functions.
 */
#include "uPathText.h"

#include <QDir>

namespace vellumo {

bool IsPathDelimiter(QChar c) {
#ifdef Q_OS_WIN
  return c == QLatin1Char('\\') || c == QLatin1Char('/');
#else
  return c == QLatin1Char('/');
#endif
}

QString IncludeTrailingPathDelimiter(const QString& AText) {
  if (!AText.isEmpty() && IsPathDelimiter(AText.back())) return AText;
  return AText + QDir::separator();
}

QString ExtractFilePath(const QString& AText) {
  for (qsizetype i = AText.size() - 1; i >= 0; --i) {
    const QChar c = AText.at(i);
#ifdef Q_OS_WIN
    // Without this, "C:a.jpg" would give an empty text instead of "C:".
    if (c == QLatin1Char(':')) return AText.left(i + 1);
#endif
    if (IsPathDelimiter(c)) return AText.left(i + 1);
  }
  return {};
}

}  // namespace vellumo
