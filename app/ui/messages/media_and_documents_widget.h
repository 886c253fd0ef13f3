// The media-and-messages card of the chat information screens and the page of a chat's media
// and documents: two pages side by side, each grouped by month into folding sections of rows
// of four tiles.
#pragma once

#include "functions/change_notifier.h"
#include "functions/date_time.h"
#include "middleware/providers/sectioned_providers.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace mervo {

class Chat;
class ChatMessage;

enum class MediaAndMessages { mediaAndDocs, starredMessages, unused, messagingSettings };

class MediaAndMessagesWidget : public QWidget {
  Q_OBJECT

 public:
  MediaAndMessagesWidget(std::shared_ptr<Chat> chat,
                         std::function<void(MediaAndMessages, std::shared_ptr<Chat>)> onSelected,
                         QMargins padding, bool flag1, bool offerStarred, bool flag3,
                         QWidget* parent = nullptr);
};

// One row: at most four entries, each one message GUID with its info.
struct GroupedMessages {
  std::vector<MessageEntry> entries;
};

// One section of the expandable list.
struct _SectionedMessages {
  DateTime month = DateTime::now();
  bool expanded = false;
  std::optional<std::vector<GroupedMessages>> rows;
  std::vector<GroupedMessages>& getItems() {
    if (!rows) rows.emplace();
    return *rows;
  }
};

// Months of newest first, each cut into rows of four; only the first expanded.
std::vector<_SectionedMessages> buildAttachmentSections(const Sections<DateTime>& months);

// What the page reads of its list model; the real one is SectionedAttachmentProvider.
class AttachmentSectionsSource {
 public:
  virtual ~AttachmentSectionsSource() = default;
  virtual ChangeNotifier& notifier() = 0;
  virtual bool isLoaded() const = 0;
  virtual bool isDirty() const = 0;
  virtual bool isLoading() const = 0;
  virtual const Sections<DateTime>& months() const = 0;
  virtual std::shared_ptr<ChatMessage> messageWithGuid(const QString& guid) = 0;
  virtual void setType(SectionedAttachmentType type) = 0;
  virtual void setIsDirty(bool dirty) = 0;
};
using AttachmentSectionsSourceFactory = std::function<std::shared_ptr<AttachmentSectionsSource>(
    std::shared_ptr<Chat>, SectionedAttachmentType)>;
void setAttachmentSectionsSourceFactory(AttachmentSectionsSourceFactory factory);

class MediaAndDocumentsWidget : public QWidget {
  Q_OBJECT

 public:
  explicit MediaAndDocumentsWidget(std::shared_ptr<Chat> chat, QWidget* parent = nullptr);
  ~MediaAndDocumentsWidget() override;

  QString title() const;
  void showPage(int index);
  const std::vector<_SectionedMessages>& sections() const { return _sections; }
  void toggleSection(int index);
  // Opens the message's attachment through the tap loop.
  void openAttachment(std::shared_ptr<ChatMessage> message);

 private:
  void _loadAttachments();
  void _providerChanged();
  void _stateChanged();
  void _redraw();
  void _build();
  QWidget* _pageContent(int page);
  QWidget* _sectionHeader(int index);
  QWidget* _row(int section, int row);
  void _listen();

  std::shared_ptr<Chat> _chat;
  std::vector<_SectionedMessages> _sections;
  int _pageIndex = 0;
  std::shared_ptr<Chat> _lastChat;
  SectionedAttachmentType _attachmentType = SectionedAttachmentType::media;
  bool _listening = false;
  bool _newListKey = true;
  std::shared_ptr<AttachmentSectionsSource> _provider;
  ChangeSubscription _listener;
  QLabel* _title = nullptr;
  QStackedWidget* _pages = nullptr;
  QWidget* _tabs = nullptr;
};

namespace ui_functions {
// Opens the page of the entry in a floating sheet; the unused entry opens nothing.
void mediaAndMessagesSelected(QWidget* context, std::shared_ptr<Chat> chat,
                              std::function<void(QString)> onMessage, MediaAndMessages entry);
// The chat's messaging settings page (the settings screens' own); without one the entry opens
// nothing.
void setMessagingSettingsPageBuilder(std::function<QWidget*(std::shared_ptr<Chat>)> builder);
}  // namespace ui_functions

}  // namespace mervo
