/*
 * Hands out the process-wide maker of the composer's pieces, and draws plain versions of them
 * while nothing is installed. Requests that make a widget first add a line to the maker's call
 * list. In the input bar, typed text goes from the field to the controller and then to the
 * caller's callback, while text set on the controller comes back to the field. The widgets are
 * returned without a parent, so the caller must place or delete them.
 */
#include "ui/chat_stream/composer_parts.h"

#include "model/chat.h"
#include "ui/kernel/stand_in.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/editable_field_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>

namespace mervo {
namespace {

ComposerParts*& installedComposerParts() {
  // Returned by reference, so that install() can assign the pointer through it.
  static ComposerParts* parts = nullptr;
  return parts;
}

QLabel* composerStandInLabel(const QString& objectName, const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName(objectName);
  label->setWordWrap(true);
  return markStandIn(label, objectName);
}

}  // namespace

ComposerParts::~ComposerParts() = default;

ComposerParts& ComposerParts::current() {
  static ComposerParts standIns;
  return installedComposerParts() ? *installedComposerParts() : standIns;
}

void ComposerParts::install(ComposerParts* parts) {
  installedComposerParts() = parts;
}

// A request with two targets that takes focus is recorded as "messageInput focus=1 targets=2
// dropped=0". An absent file list and an empty one both count as 0.
QWidget* ComposerParts::messageInput(MessageInputOptions options) {
  _calls << QStringLiteral("messageInput focus=%1 targets=%2 dropped=%3")
                .arg(options.takesFocus)
                .arg(options.targets.size())
                .arg(options.droppedFiles ? options.droppedFiles->size() : 0);
  auto* bar = new QWidget();
  bar->setObjectName(QStringLiteral("messageInputWidget"));
  auto* layout = new QHBoxLayout(bar);
  layout->setContentsMargins(8, 6, 8, 6);
  auto* settings = new QToolButton();
  settings->setObjectName(QStringLiteral("composerSettings"));
  settings->setAutoRaise(true);
  settings->setIcon(PlatformIcons::qicon(QStringLiteral("settings"),
                                         bar->palette().color(QPalette::WindowText), 22));
  auto* field = new QLineEdit();
  field->setObjectName(QStringLiteral("composerField"));
  auto* send = new QToolButton();
  send->setObjectName(QStringLiteral("composerSend"));
  send->setAutoRaise(true);
  send->setIcon(
      PlatformIcons::qicon(QStringLiteral("send"), bar->palette().color(QPalette::WindowText), 22));
  layout->addWidget(settings);
  layout->addWidget(field, 1);
  layout->addWidget(send);
  // The lambdas below test this guarded pointer, which turns null if the controller is destroyed
  // before the bar.
  QPointer<TextEditingController> controller = options.controller;
  if (controller) field->setText(controller->text());
  // textEdited fires for the user's edits but not for setText(), so text arriving from the
  // controller does not call onChanged here. The controller is set first, so onChanged already
  // finds the new text in it.
  QObject::connect(field, &QLineEdit::textEdited, bar, [controller, options](const QString& text) {
    if (controller) controller->setText(text);
    if (options.onChanged) options.onChanged(text);
  });
  if (controller) {
    QObject::connect(controller, &TextEditingController::textChanged, field,
                     [field](const QString& text) {
                       // Typed text comes back here through the controller. Setting it again would
                       // move the cursor to the end and drop the undo history, so equal text is
                       // skipped.
                       if (field->text() != text) field->setText(text);
                     });
  }
  QObject::connect(settings, &QToolButton::clicked, bar, [options] {
    if (options.onSettings) options.onSettings();
  });
  QObject::connect(send, &QToolButton::clicked, bar, [controller, options] {
    if (controller) controller->clear();
    if (options.onSend) options.onSend();
  });
  if (options.takesFocus) field->setFocus();
  return bar;
}

bool ComposerParts::updateMessageInput(QWidget*, MessageInputOptions) {
  return false;
}

// A citation during an edit is recorded as "messageSummary citation,editing" and shown as
// "citation, editing". The removal callbacks are not connected to anything here.
QWidget* ComposerParts::messageSummary(MessageSummaryOptions options) {
  QStringList parts;
  if (options.citation) parts << QStringLiteral("citation");
  if (options.destructionInfo) parts << QStringLiteral("selfDestruct");
  if (options.shippingDate) parts << QStringLiteral("shippingDate");
  if (options.editedMessage) parts << QStringLiteral("editing");
  _calls << QStringLiteral("messageSummary ") + parts.join(',') +
                (options.chat ? QStringLiteral(" chat=") + options.chat->guid() : QString());
  auto* summary = composerStandInLabel(QStringLiteral("displayMessageConfigurationWidget"),
                                       parts.join(QStringLiteral(", ")));
  // Hidden explicitly when there is nothing to sum up, so showing the parent later does not bring
  // up an empty strip.
  summary->setVisible(!parts.isEmpty());
  return summary;
}

QWidget* ComposerParts::messageConfiguration(MessageConfiguration,
                                             std::function<void(MessageConfiguration)>) {
  _calls << QStringLiteral("messageConfiguration");
  return composerStandInLabel(QStringLiteral("messageConfigurationWidget"), QString());
}

}  // namespace mervo
