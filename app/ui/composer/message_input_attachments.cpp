// The composer's attachment menu and its place and contact sheets.
#include "ui/composer/message_input_widget.h"

#include "config/mdm_controller.h"
#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "state/device_state.h"
#include "ui/kernel/shared_colors.h"
#include "ui/shared/permission_and_advice_functions.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QLabel>

#include <memory>

namespace mervo {
namespace {

const Logger attachmentMenuLogger(QStringLiteral("MessageInputWidget"));

using Entry = ComposerPresenter::AttachmentEntry;

// What one menu row needs: the translated label, the name of its icon and the object name by which
// the row can be found.
struct EntryLook {
  QString text;
  QString icon;
  QString objectName;
};

EntryLook entryLook(Entry entry) {
  const auto s = l10n::S::current();
  switch (entry) {
    case Entry::files:
      return {s->files(), QStringLiteral("file"), QStringLiteral("attachmentMenuFiles")};
    case Entry::location:
      return {s->location(), QStringLiteral("location"), QStringLiteral("attachmentMenuLocation")};
    case Entry::contact:
      return {s->contact(), QStringLiteral("contact"), QStringLiteral("attachmentMenuContact")};
  }
  // Reached only by a value that none of the cases covers; the row then has no text, icon or name.
  return {};
}

// One picker sheet: its first report closes the route that holds the content, wherever that
// route lies by then; a repeated or late report closes nothing and sends nothing.
struct PickerSheet {
  // Becomes null when the content is destroyed, which is how a late report is recognised.
  QPointer<QWidget> content;
  bool reported = false;

  // Must be asked before the result is stored, so that a second report can't replace the first
  // choice. It also refuses while content is still unset, which means that a picker reporting
  // during its own creation is ignored.
  bool takeReport() {
    if (reported || !content) return false;
    reported = true;
    return true;
  }
  void close() const {
    Navigator* navigator = Navigator::root();
    if (navigator && content) navigator->removeRouteOf(content);
  }
};

// Ends when the sheet is closed, by a report or by the barrier.
QCoro::Task<> showPickerSheet(QPointer<QWidget> context, QPointer<QWidget> content,
                              QMargins insets) {
  if (!content) co_return;
  if (!Navigator::root() || !context) {
    // No route takes the content over on this path, so it has to be deleted here or it would leak.
    delete content.data();
    co_return;
  }
  const QColor barrier = dialogBarrierColor(PlatformTheme::instance().isDarkMode(context));
  // Hands out the widget that was already built instead of creating one, since the picker's
  // callback and PickerSheet refer to exactly this content.
  DialogBuilder builder = [content](Navigator*) -> QWidget* { return content.data(); };
  QWidget* host = context.data();
  auto showing =
      floating_modal_widget::showFloatingModalBottomSheet(builder, host, barrier, insets);
  co_await std::move(showing);
}

}  // namespace

// The sides follow the screen width and the kind of device; top and bottom are then replaced by
// fixed distances. Without a root layout the width of our own window is used.
QMargins MessageInputWidget::pickerSheetInsets() const {
  const std::optional<LayoutContext> layout = DeviceState::rootLayoutContext();
  const double width = layout ? layout->screenWidth : double(window()->width());
  QMargins insets = floatingSheetInsets(width, DeviceState::isTabletOrDesktop(layout), {});
  insets.setTop(30);
  insets.setBottom(106);
  return insets;
}

// The click handler returns at once and the menu goes on as a detached task. That task works on
// the guarded pointer it is given, as the composer can be destroyed while the menu is open.
void MessageInputWidget::_attachmentsButtonClicked() {
  runDetached(showAttachmentMenu(this), QStringLiteral("_attachmentsButtonClicked"));
}

QCoro::Task<> MessageInputWidget::showAttachmentMenu(QPointer<MessageInputWidget> self) {
  // The flag of this moment: a place needs the map.
  const bool online = DeviceState::instance().online();
  // The list is fixed for the life of this menu. The answer is an index into it, so a change of
  // the connection in the meantime can't make index 1 mean another entry.
  const std::vector<Entry> entries = ComposerPresenter::attachmentMenuEntries(online);
  // The row handlers are created before the box that contains them, so they share this holder,
  // which is filled once the box exists.
  auto dialog = std::make_shared<QPointer<QWidget>>();
  DialogBuilder builder = [entries, dialog](Navigator*) -> QWidget* {
    QList<QWidget*> rows;
    for (int i = 0; i < int(entries.size()); ++i) {
      const EntryLook look = entryLook(entries[size_t(i)]);
      QWidget* row = ui_functions::optimizedDialogOption(
          [dialog, i] {
            // Closes the route of this box, with the row's index as its result. That index arrives
            // below as the awaited value.
            Navigator* navigator = Navigator::root();
            if (navigator && *dialog) navigator->removeRouteOf(*dialog, QVariant(i));
          },
          look.text, look.icon);
      row->setObjectName(look.objectName);
      rows << row;
    }
    const QString text = l10n::S::current()->sendAttachment();
    QWidget* box = ui_functions::simpleDialog(rows, text);
    // Centred on one line, cut with an ellipsis where the box is too narrow for it.
    if (auto* title = box->findChild<QLabel*>(QStringLiteral("simpleDialogTitle"))) {
      // Applies the style to the box and its children before the text is measured, so that the
      // ellipsis is computed with the final font. For example, a minimum width of 300 with margins
      // of 20 on both sides leaves 260 for the title.
      box->ensurePolished();
      const QMargins margins = title->contentsMargins();
      const int room = box->minimumWidth() - margins.left() - margins.right();
      title->setAlignment(Qt::AlignCenter);
      title->setWordWrap(false);
      title->setText(title->fontMetrics().elidedText(text, Qt::ElideRight, room));
    }
    *dialog = box;
    return box;
  };
  auto showing = ui_functions::showPlatformDialog(builder);
  const QVariant chosen = co_await std::move(showing);
  // Dismissed: nothing.
  if (!self || !chosen.isValid()) co_return;
  const int index = chosen.toInt();
  // The index selects from a vector without a bounds check, so anything outside the list ends
  // here. With three entries, 0 to 2 pass.
  if (index < 0 || index >= int(entries.size())) co_return;
  switch (entries[size_t(index)]) {
    case Entry::files:
      self->_presenter->filesChosen();
      break;
    case Entry::location:
      self->_pickLocationToSend();
      break;
    case Entry::contact:
      self->_pickContactToSend();
      break;
  }
}

void MessageInputWidget::_pickLocationToSend() {
  runDetached(showLocationSheet(this), QStringLiteral("_pickLocationToSend"));
}

// The picker's callback only stores the place and closes the sheet. Sending starts after the
// sheet's task has ended, and a sheet closed without a report leaves picked empty, so nothing is
// sent.
QCoro::Task<> MessageInputWidget::showLocationSheet(QPointer<MessageInputWidget> self) {
  const auto s = l10n::S::current();
  auto sheet = std::make_shared<PickerSheet>();
  auto picked = std::make_shared<std::optional<PickedData>>();
  QWidget* content = ComposerServices::current().locationPicker(
      s->selectLocationToSend(), s->sendSelectedLocation(), [sheet, picked](PickedData place) {
        if (!sheet->takeReport()) return;
        *picked = std::move(place);
        sheet->close();
      });
  sheet->content = content;
  // Still before the first co_await, so self is the composer that made the call. After the wait it
  // has to be checked again.
  const QMargins insets = self->pickerSheetInsets();
  QPointer<QWidget> context = self.data();
  auto showing = showPickerSheet(context, content, insets);
  co_await std::move(showing);
  if (!self || !*picked) co_return;
  const std::optional<PickedData> place = *picked;
  auto sending = self->_presenter->_locationPickedToSend(place);
  co_await std::move(sending);
}

void MessageInputWidget::_pickContactToSend() {
  // When sending contact cards is disabled by device management, the advice is shown and the
  // picker never opens.
  if (MdmController::instance().disableSendVCard()) {
    runDetached(permission_and_advice_functions::showMdmAdvice(QStringLiteral("disableSendVCard")),
                QStringLiteral("_pickContactToSend"));
    return;
  }
  _pickMervoContactToSend();
}

void MessageInputWidget::_pickMervoContactToSend() {
  runDetached(showContactSheet(this), QStringLiteral("_pickMervoContactToSend"));
}

// Works like showLocationSheet(), with the chosen contact's guid as the result. Both the stored
// guid and the composer must be there after the sheet has closed before anything is sent.
QCoro::Task<> MessageInputWidget::showContactSheet(QPointer<MessageInputWidget> self) {
  auto sheet = std::make_shared<PickerSheet>();
  auto picked = std::make_shared<std::optional<QString>>();
  QWidget* content = ComposerServices::current().mervoContactPicker(
      l10n::S::current()->selectMervoContact(), [sheet, picked](QString guid) {
        if (!sheet->takeReport()) return;
        *picked = std::move(guid);
        sheet->close();
      });
  // showPickerSheet() would also end on a null content, but silently; this check leaves a trace in
  // the log.
  if (!content) {
    attachmentMenuLogger.warning(QStringLiteral("_pickMervoContactToSend: no contact picker"));
    co_return;
  }
  sheet->content = content;
  const QMargins insets = self->pickerSheetInsets();
  QPointer<QWidget> context = self.data();
  auto showing = showPickerSheet(context, content, insets);
  co_await std::move(showing);
  if (!self || !*picked) co_return;
  const QString guid = **picked;
  auto sending = self->_presenter->_mervoContactPickedToSend(guid);
  co_await std::move(sending);
}

}  // namespace mervo
