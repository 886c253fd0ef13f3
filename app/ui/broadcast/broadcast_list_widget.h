// The broadcast lists: one row per list with its members' faces and names, selection by tap
// (a single choice closes the view's own route) and, optionally, the delete swipe with its
// confirmation.
#pragma once

#include "ui/chat_stream/select_chat_widget.h"
#include "ui/widgets/face_pile.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace mervo {

class BroadcastList;
class Chat;
class Contact;
class SlidableAutoCloseScope;

// What the broadcast views read and change; the default is the broadcast-list manager, the chat
// controller and the contact manager.
class BroadcastListData {
 public:
  virtual ~BroadcastListData() = default;
  virtual std::vector<std::shared_ptr<BroadcastList>> bclList() const;
  virtual QCoro::Task<> deleteBcl(std::shared_ptr<BroadcastList> list);
  virtual std::shared_ptr<Chat> chatWithGuid(const QString& guid) const;
  virtual std::shared_ptr<Contact> privateContactWithGuid(const QString& guid) const;
  virtual std::shared_ptr<Contact> companyContactWithGuid(const QString& guid) const;

  static std::shared_ptr<BroadcastListData> current();
  // For tests; null restores the default.
  static void install(std::shared_ptr<BroadcastListData> data);
};

// The faces of the member chats: private chats by their contact (skipped when unknown), groups
// by their picture; other chats are skipped.
std::vector<Face> memberFaces(const std::vector<std::shared_ptr<Chat>>& chats,
                              const BroadcastListData& data);
// The member chats of a list that the chat cache knows, in member order.
std::vector<std::shared_ptr<Chat>> memberChats(const BroadcastList& list,
                                               const BroadcastListData& data);
// The list's name, else the faced members' names joined by ", ".
QString broadcastRowText(const BroadcastList& list, const std::vector<Face>& faces);

struct BroadcastListOptions {
  bool embedded = false;
  bool withSlideActions = true;
  bool multiselect = false;
  std::optional<std::vector<std::shared_ptr<BroadcastList>>> preselected;
  std::function<void(QPointer<QWidget>, std::vector<std::shared_ptr<BroadcastList>>)> onSelected;
};

// The list embedded as the chat picker's broadcast page, without slide actions.
class PickerBroadcastLists final : public SelectChatBroadcastLists {
 public:
  QWidget* broadcastListPage(
      bool multiselect, std::optional<std::vector<std::shared_ptr<BroadcastList>>> preselected,
      std::function<void(std::vector<std::shared_ptr<BroadcastList>>)> onSelected) override;
};

class BroadcastListWidget : public QWidget {
  Q_OBJECT

 public:
  explicit BroadcastListWidget(BroadcastListOptions options, QWidget* parent = nullptr);

  const std::vector<std::shared_ptr<BroadcastList>>& selection() const { return _selection; }
  // The rows drawn now, one per list.
  const std::vector<QWidget*>& rows() const { return _rows; }
  void _selectOne(std::shared_ptr<BroadcastList> list);
  QCoro::Task<> _askDeleteBroadcastList(std::shared_ptr<BroadcastList> list);
  void redraw();

 private:
  QWidget* _body();
  QWidget* _oneEntry(const std::shared_ptr<BroadcastList>& list);
  bool isSelected(const BroadcastList& list) const;

  BroadcastListOptions _options;
  std::shared_ptr<BroadcastListData> _data;
  std::vector<std::shared_ptr<BroadcastList>> _selection;
  QVBoxLayout* _layout = nullptr;
  QPointer<QWidget> _bodyWidget;
  std::vector<QWidget*> _rows;
  SlidableAutoCloseScope* _scope = nullptr;
};

}  // namespace mervo
