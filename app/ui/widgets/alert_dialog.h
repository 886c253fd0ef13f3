// Modal alerts as dialog routes on the root navigator. They refuse the user's back action: only
// a button closes them. Tests read the open alerts and press their buttons through the service.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace mervo {

class Navigator;

struct AlertButton {
  QString key;
  QString title;
};

struct AlertRequest {
  int id = 0;
  QString title;
  QString message;
  QList<AlertButton> buttons;  // the default button first
};

// The key of the default button.
inline const QString kAlertDefaultButton = QStringLiteral("default");

class AlertDialogService {
 public:
  static AlertDialogService& instance();

  // Shows the alert and ends once a button closed it, after calling onPressed with the button's
  // key. Without a navigator (none given and no root) it logs SEVERE and shows nothing.
  QCoro::Task<> show(QString defaultButtonTitle, QString message,
                     std::function<void(QString)> onPressed, QString title,
                     QList<AlertButton> moreButtons = {}, Navigator* context = nullptr);

  // The alerts open now, the oldest first.
  QList<AlertRequest> openAlerts() const { return _open; }
  std::optional<AlertRequest> topAlert() const;
  // Presses a button of the top alert as the user would; false when no alert is on top of its
  // navigator or it has no such button.
  bool press(const QString& key);

 private:
  QList<AlertRequest> _open;
  QList<QPointer<Navigator>> _navigators;
  int _nextId = 1;
};

// The UI helper under its usual name.
QCoro::Task<> showAlertDialog(QString defaultButtonTitle, QString message,
                              std::function<void(QString)> onPressed, QString title,
                              QList<AlertButton> moreButtons = {}, Navigator* context = nullptr);

// The alert's widget: a scrim over the window with a centred box. Buttons carry the objectName
// "alertButton_<key>".
class AlertDialogWidget : public QWidget {
  Q_OBJECT

 public:
  AlertDialogWidget(const AlertRequest& request, Navigator* navigator, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace mervo
