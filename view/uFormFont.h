#pragma once
// The font every window of the program uses: Tahoma 11 pixels high, or the desktop's own
// family where Tahoma is missing.

#include <QApplication>
#include <QFont>
#include <QFontDatabase>

namespace vellumo {

inline QFont FormFont() {
  QFont font = QApplication::font();
  font.setFamilies({QStringLiteral("Tahoma"), QApplication::font().family()});
  font.setPixelSize(11);
  return font;
}

// Consolas 12 pixels high, or the desktop's fixed-pitch font.
inline QFont LogFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setFamilies({QStringLiteral("Consolas"), font.family()});
  font.setPixelSize(12);
  return font;
}

}  // namespace vellumo
