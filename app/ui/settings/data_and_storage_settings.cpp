/*
 * Shows the automatic download choices and the storage durations as cards of rows, each with a
 * reset card, all backed by one shared settings store. Rows read the store while the body is being
 * built, so a new value appears only after a refresh. Most handlers write to the store and refresh
 * the page directly; changes from elsewhere arrive through the listener, which schedules a redraw.
 * Dialogs run as coroutines that may outlast the page, so handlers hold it through a QPointer.
 */
#include "ui/settings/data_and_storage_settings.h"

#include "functions/async.h"
#include "functions/logger.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/data_and_storage_settings_manager.h"
#include "ui/kernel/frame_scheduler.h"
#include "ui/settings/settings_ports.h"
#include "ui/settings/settings_rules.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"

#include <QPointer>
#include <QVBoxLayout>

namespace mervo {
namespace {

const Logger dataAndStorageLogger(QStringLiteral("DataAndStorageSettings"));

constexpr int kStorageCardGap = 12;

DataAndStorageSettingsManager& storageStore() {
  return DataAndStorageSettingsManager::instance();
}

AutoDownloadAttachment downloadValue(DownloadKind kind) {
  switch (kind) {
    case DownloadKind::images:
      return storageStore().getAutoDownloadImagesForChat();
    case DownloadKind::videos:
      return storageStore().getAutoDownloadVideosForChat();
    case DownloadKind::documents:
      break;
  }
  // Documents leave the switch by break, so the function returns a value on every path; a kind
  // outside the enumeration would read the documents setting too.
  return storageStore().getAutoDownloadDocumentsForChat();
}

void storeDownloadValue(DownloadKind kind, AutoDownloadAttachment value) {
  switch (kind) {
    case DownloadKind::images:
      storageStore().setAutoDownloadImagesForChat(value);
      return;
    case DownloadKind::videos:
      storageStore().setAutoDownloadVideosForChat(value);
      return;
    case DownloadKind::documents:
      storageStore().setAutoDownloadDocumentsForChat(value);
      return;
  }
}

// Fixed English titles, in every language.
QString dialogTitle(DownloadKind kind) {
  switch (kind) {
    case DownloadKind::images:
      return QStringLiteral("Images");
    case DownloadKind::videos:
      return QStringLiteral("Videos");
    case DownloadKind::documents:
      break;
  }
  return QStringLiteral("Documents");
}

// The guarded pointer is taken by value and so lives in the coroutine frame. If the page is
// destroyed before the picker opens, the picker receives null as its context. With no pickers
// registered a tap does nothing.
QCoro::Task<> openDurationPicker(QPointer<QWidget> context, bool attachments) {
  auto* pickers = StorageDurationPickers::current();
  if (!pickers) co_return;
  if (attachments) {
    co_await pickers->showAttachmentStorageDurationPicker(context.data());
  } else {
    co_await pickers->showFileStorageDurationPicker(context.data());
  }
}

}  // namespace

DataAndStorageSettings::DataAndStorageSettings(QWidget* parent)
    : SettingsPage(QStringLiteral("DataAndStorageSettings"), false, parent) {
  QPointer<DataAndStorageSettings> self(this);
  _listener.listen(&storageStore(), [self] {
    if (self) self->_stateChanged();
  });
  refresh();
}

DataAndStorageSettings::~DataAndStorageSettings() {
  // The write is started before the listener goes, as the page closes.
  settings_rows::flushOnClose();
  _listener.stop();
}

void DataAndStorageSettings::_stateChanged() {
  dataAndStorageLogger.fine(
      QStringLiteral("----------==========> _stateChanged called for instance ") +
      QString::number(reinterpret_cast<quintptr>(this), 16) + QStringLiteral("!"));
  // A hidden page skips the rebuild. For a visible one the refresh goes through the frame
  // scheduler, so the body is not torn down in the middle of the store's notification.
  if (!isVisible()) return;
  FrameScheduler::instance().requestRedraw(this, [this] { refresh(); });
}

QString DataAndStorageSettings::title() const {
  return l10n::S::current()->dataAndStorage();
}

QCoro::Task<> DataAndStorageSettings::chooseAutoDownload(DownloadKind kind) {
  QPointer<DataAndStorageSettings> self(this);
  QStringList options;
  // The options are listed in the order of the enumeration entries, and the chosen position is
  // used as an index into the same table. Skipping or sorting options here would store the wrong
  // value.
  const auto& values = EnumInfo<AutoDownloadAttachment>::entries;
  for (const auto& [value, name] : values) options << settings_texts::autoDownloadText(value);
  auto asking = settings_rows::showChoiceDialog(dialogTitle(kind), options);
  const std::optional<int> chosen = co_await std::move(asking);
  // A dismissed dialog returns no index; that and an index outside the table both leave the
  // setting untouched.
  if (!chosen || *chosen < 0 || *chosen >= int(values.size())) co_return;
  // The value is stored before the page is checked, so a choice made while the page was closing
  // still counts. After the await, the page may be reached only through the guarded pointer.
  storeDownloadValue(kind, values[std::size_t(*chosen)].first);
  if (self) self->refresh();
}

void DataAndStorageSettings::buildBody(QVBoxLayout* list) {
  const auto s = l10n::S::current();
  auto& store = storageStore();
  QPointer<DataAndStorageSettings> self(this);
  auto downloadRow = [self](const QString& label, DownloadKind kind, const QString& name) {
    return settings_rows::textRow(
        label, settings_texts::autoDownloadText(downloadValue(kind)),
        [self, kind] {
          if (self)
            runDetached(self->chooseAutoDownload(kind), QStringLiteral("autoDownloadDialog"));
        },
        name);
  };
  auto* downloads = new GroupedWidget(
      {downloadRow(s->images(), DownloadKind::images, QStringLiteral("imagesRow")),
       downloadRow(s->videos(), DownloadKind::videos, QStringLiteral("videosRow")),
       downloadRow(s->documents(), DownloadKind::documents, QStringLiteral("documentsRow")),
       settings_rows::switchRow(
           s->backgroundDownload(), store.getBackgroundDownloadForChat(),
           [self] {
             storageStore().toggleBackgroundDownloadForChat();
             if (self) self->refresh();
           },
           QStringLiteral("backgroundDownloadRow"))},
      s->automaticDownloads());
  auto* resetDownloads = settings_rows::resetCard(
      s->resetAutoDownloadSettings(),
      [self] {
        storageStore().resetAutoDownloadSettingsForChat();
        if (self) self->refresh();
      },
      QStringLiteral("resetDownloadsRow"));
  auto durationRow = [self](const QString& label, qint64 days, bool attachments,
                            const QString& name) {
    return settings_rows::textRow(
        label, settings_texts::storageDurationText(days),
        [self, attachments] {
          // No refresh follows here, since the picker is still open when this call returns; a
          // changed duration reaches the page through the store's listener.
          runDetached(openDurationPicker(QPointer<QWidget>(self.data()), attachments),
                      QStringLiteral("storageDurationPicker"));
        },
        name, PlatformIcons::icon(QStringLiteral("navigate_forward")));
  };
  auto* durations = new GroupedWidget(
      {durationRow(s->dataAndStorageDurationsAttachments(), store.getStorageDurationAttachments(),
                   true, QStringLiteral("attachmentsDurationRow")),
       durationRow(s->dataAndStorageDurationsFiles(), store.getStorageDurationFiles(), false,
                   QStringLiteral("filesDurationRow"))},
      s->dataAndStorageDurations());
  auto* resetDurations = settings_rows::resetCard(
      s->resetAutoDownloadSettings(),
      [self] {
        storageStore().resetStorageDurationSettings();
        if (self) self->refresh();
      },
      QStringLiteral("resetDurationsRow"));
  list->addSpacing(kStorageCardGap);
  // The casts give the braced list a single element type, which the loop needs in order to deduce
  // it.
  for (QWidget* card : {static_cast<QWidget*>(downloads), resetDownloads,
                        static_cast<QWidget*>(durations), resetDurations}) {
    list->addWidget(card);
    list->addSpacing(kStorageCardGap);
  }
}

}  // namespace mervo
