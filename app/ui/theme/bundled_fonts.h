// The fonts bundled inside the program; no system font is relied on.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace mervo {

// Adds every bundled font to the application's font database once; the families loaded.
// Needs a QGuiApplication. Waits for a registration started ahead.
QStringList loadBundledFonts();
// Starts the registration in a worker, beside the rest of the start. Until loadBundledFonts()
// has returned, the event loop's thread lays out no text: a font it resolved meanwhile would
// stay resolved to a system face in that thread's cache.
void startLoadingBundledFonts();
// Gives the pages the registration read back to the program's file (a face drawn with reads its
// own again). Called once the first frame is drawn, at the latest some seconds after the
// registration; once only.
void releaseBundledFontPages();

// Where fontconfig is used (Linux) it reads the bundled faces as files: from a folder under
// this root in the user's cache, written once and named after them, one for each build.
QString bundledFontFoldersRoot();
// That folder under `root`, written when it is missing or not whole; folders of other builds
// unused for a month go then. Nothing when it cannot be written.
std::optional<QString> bundledFontFolder(const QString& root);

QString textFontFamily();   // "Lato"
QString codeFontFamily();   // "Source Code Pro", codes and code views
QString emojiFontFamily();  // "Noto Color Emoji", the colour emoji

// The bundled icon fonts; the icon table names a glyph by font and code point.
enum class IconFont {
  materialIcons,  // Material Icons, the default (filled) style
  materialIconsOutlined,
  materialIconsRound,
  materialIconsSharp,
  materialSymbolsOutlined,
  ios,  // the iOS-style icons
};

QString iconFontFamily(IconFont font = IconFont::materialIcons);
// The resource file of an icon font, e.g. for QRawFont.
QString iconFontFile(IconFont font);

}  // namespace mervo
