// The page and the two themes of the message-view screenshots.
#pragma once

#include "support/ui/ui_fixture.h"

#include <QWidget>

namespace mervo::test {

struct GalleryTheme {
  Brightness brightness;
  const char* suffix;
};
inline constexpr GalleryTheme kGalleryThemes[] = {{Brightness::light, "light"},
                                                  {Brightness::dark, "dark"}};

// The chat stream's canvas as the current page: white in the light theme (the received bubbles
// are light grey).
inline QWidget* galleryPage(UiFixture& ui) {
  auto* widget = new QWidget();
  widget->setObjectName(QStringLiteral("galleryPage"));
  widget->setStyleSheet(ui.theme.brightness() == Brightness::dark
                            ? QString()
                            : QStringLiteral("#galleryPage { background: white; }"));
  widget->setAutoFillBackground(true);
  ui.pages->addWidget(widget);
  ui.pages->setCurrentWidget(widget);
  return widget;
}

}  // namespace mervo::test
