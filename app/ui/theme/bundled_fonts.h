// The fonts bundled inside the program; no system font is relied on.
#pragma once

#include <QString>
#include <QStringList>

namespace mervo {

// Adds every bundled font to the application's font database once; the families loaded.
// Needs a QGuiApplication.
QStringList loadBundledFonts();

QString textFontFamily();  // "Lato"
QString codeFontFamily();  // the monospaced family of codes and code views
QString iconFontFamily();  // "Material Icons"

}  // namespace mervo
