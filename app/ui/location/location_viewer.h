// The location of a location message: the location page in showing mode in a floating sheet,
// titled with the message's address.
#pragma once

#include "ui/location/location_widget.h"

#include <QMargins>
#include <QString>

class QWidget;

namespace mervo {

inline const QMargins kLocationViewerInsets{0, 30, 0, 106};

// The page with `location` set, no pick and no capture.
LocationWidget* locationViewer(LatLng location, QString address);

namespace location_viewer {
// Every "\n" in the address becomes ", ".
QString oneLineAddress(QString address);
// Opens the sheet and returns at once.
void previewLocation(QWidget* context, QString address, double latitude, double longitude);
}  // namespace location_viewer

}  // namespace mervo
