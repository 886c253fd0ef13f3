#include "ui/widgets/alert_dialog.h"

#include "functions/logger.h"
#include "ui/widgets/navigator.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo {

namespace {
const Logger logger("UIFunctions");
const QString kAlertRouteName = QStringLiteral("alertDialog");
}  // namespace

AlertDialogService& AlertDialogService::instance() {
  static AlertDialogService service;
  return service;
}

QCoro::Task<> AlertDialogService::show(QString defaultButtonTitle, QString message,
                                       std::function<void(QString)> onPressed, QString title,
                                       QList<AlertButton> moreButtons, Navigator* context) {
  QPointer<Navigator> navigator = context ? context : Navigator::root();
  if (!navigator) {
    logger.severe(QStringLiteral("showAlertDialog: no context"));
    co_return;
  }
  AlertRequest request;
  request.id = _nextId++;
  request.title = title;
  request.message = message;
  request.buttons << AlertButton{kAlertDefaultButton, defaultButtonTitle};
  request.buttons << moreButtons;
  _open << request;
  _navigators << navigator;

  Navigator* raw = navigator.data();
  RouteBuilder builder = [request, raw](const QVariant&) -> QWidget* {
    return new AlertDialogWidget(request, raw);
  };
  auto task = navigator->push(kAlertRouteName, builder,
                              RouteOptions{RouteKind::dialog, /*refusesBack=*/true});
  const QVariant result = co_await std::move(task);

  for (int i = 0; i < _open.size(); ++i) {
    if (_open[i].id == request.id) {
      _open.removeAt(i);
      _navigators.removeAt(i);
      break;
    }
  }
  // An alert removed by navigation (no button) calls nothing.
  if (result.isValid() && onPressed) onPressed(result.toString());
}

std::optional<AlertRequest> AlertDialogService::topAlert() const {
  if (_open.isEmpty()) return std::nullopt;
  return _open.last();
}

bool AlertDialogService::press(const QString& key) {
  if (_open.isEmpty()) return false;
  const AlertRequest& request = _open.last();
  Navigator* navigator = _navigators.last().data();
  if (!navigator || navigator->currentRouteName() != kAlertRouteName) return false;
  bool known = false;
  for (const auto& button : request.buttons) known = known || button.key == key;
  if (!known) return false;
  return navigator->pop(key);
}

QCoro::Task<> showAlertDialog(QString defaultButtonTitle, QString message,
                              std::function<void(QString)> onPressed, QString title,
                              QList<AlertButton> moreButtons, Navigator* context) {
  auto task = AlertDialogService::instance().show(std::move(defaultButtonTitle), std::move(message),
                                                  std::move(onPressed), std::move(title),
                                                  std::move(moreButtons), context);
  co_await std::move(task);
}

AlertDialogWidget::AlertDialogWidget(const AlertRequest& request, Navigator* navigator,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("alertDialog"));
  auto* outer = new QVBoxLayout(this);
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("alertBox"));
  box->setFrameShape(QFrame::StyledPanel);
  box->setAutoFillBackground(true);
  box->setMaximumWidth(480);
  outer->addStretch();
  auto* row = new QHBoxLayout();
  row->addStretch();
  row->addWidget(box);
  row->addStretch();
  outer->addLayout(row);
  outer->addStretch();

  auto* layout = new QVBoxLayout(box);
  if (!request.title.isEmpty()) {
    auto* title = new QLabel(request.title, box);
    title->setObjectName(QStringLiteral("alertTitle"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    layout->addWidget(title);
  }
  auto* message = new QLabel(request.message, box);
  message->setObjectName(QStringLiteral("alertMessage"));
  message->setWordWrap(true);
  layout->addWidget(message);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  QPointer<Navigator> guard = navigator;
  for (const auto& button : request.buttons) {
    auto* push = new QPushButton(button.title, box);
    push->setObjectName(QStringLiteral("alertButton_") + button.key);
    const QString key = button.key;
    connect(push, &QPushButton::clicked, this, [guard, key] {
      if (guard) guard->pop(key);
    });
    buttons->addWidget(push);
  }
  layout->addLayout(buttons);
}

void AlertDialogWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), QColor(0, 0, 0, 96));
}

}  // namespace mervo
