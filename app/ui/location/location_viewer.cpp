/*
 * Shows a fixed coordinate on the location page in a floating sheet, with the address made into a
 * one-line title.
 */
#include "ui/location/location_viewer.h"

#include "functions/async.h"
#include "ui/kernel/shared_colors.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"

namespace mervo {

LocationWidget* locationViewer(LatLng location, QString address) {
  LocationWidgetConfig config;
  // A set location keeps the presenter from moving the pin to the device's position; with onPicked
  // left empty there is no pick button.
  config.location = location;
  config.title = std::move(address);
  return new LocationWidget(std::move(config));
}

namespace location_viewer {

QString oneLineAddress(QString address) {
  return address.replace(QLatin1Char('\n'), QStringLiteral(", "));
}

void previewLocation(QWidget* context, QString address, double latitude, double longitude) {
  const QString title = oneLineAddress(std::move(address));
  const QColor barrier = dialogBarrierColor(PlatformTheme::instance().isDarkMode(context));
  const LatLng location{latitude, longitude};
  // The builder holds its own copies, so it does not depend on this function's locals, which are
  // gone once the call returns.
  DialogBuilder builder = [location, title](Navigator*) -> QWidget* {
    return locationViewer(location, title);
  };
  runDetached(floating_modal_widget::showFloatingModalBottomSheet(builder, context, barrier,
                                                                  kLocationViewerInsets),
              QStringLiteral("previewLocation"));
}

}  // namespace location_viewer

}  // namespace mervo
