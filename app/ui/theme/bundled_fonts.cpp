#include "ui/theme/bundled_fonts.h"

#include "functions/logger.h"

#include <QDirIterator>
#include <QFontDatabase>
#include <QGuiApplication>

namespace mervo {

namespace {
const Logger bundledFontsLogger("BundledFonts");
}

QStringList loadBundledFonts() {
  static QStringList families;
  static bool loaded = false;
  if (loaded || !qGuiApp) return families;
  loaded = true;
  QDirIterator files(QStringLiteral(":/fonts"), {QStringLiteral("*.ttf")}, QDir::Files);
  while (files.hasNext()) {
    const QString path = files.next();
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
      bundledFontsLogger.warning(QStringLiteral("loadBundledFonts: cannot load ") + path);
      continue;
    }
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      if (!families.contains(family)) families << family;
    }
  }
  return families;
}

QString textFontFamily() {
  return QStringLiteral("Lato");
}

QString codeFontFamily() {
  return QStringLiteral("Fira Code");
}

QString iconFontFamily() {
  return QStringLiteral("Material Icons");
}

}  // namespace mervo
