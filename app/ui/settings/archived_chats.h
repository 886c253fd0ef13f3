// The archived chats: an explanation, a search over them, and the unarchive action of each row.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace mervo {

class Chat;
class CustomTextEntryWidget;
class SlidableRow;

// What the page asks of the chat controller; tests install their own.
class ArchivedChatsSource {
 public:
  virtual ~ArchivedChatsSource();
  virtual std::vector<std::shared_ptr<Chat>> archivedChats(std::optional<QString> filter) const;
  virtual QCoro::Task<> unarchiveChat(std::shared_ptr<Chat> chat);
  // The tenant's name for the system chat's place in the order.
  virtual QString tenantUsername() const;

  static ArchivedChatsSource& instance();
  // nullptr restores the controller's; not owned.
  static void install(ArchivedChatsSource* source);
};

class ArchivedChats : public QWidget {
  Q_OBJECT

 public:
  explicit ArchivedChats(QWidget* parent = nullptr);

  void refresh();
  CustomTextEntryWidget* searchField() const { return _search; }
  QLabel* emptyText() const { return _empty; }
  QWidget* card() const { return _card; }
  const std::vector<SlidableRow*>& rows() const { return _rows; }
  QCoro::Task<> unarchive(std::shared_ptr<Chat> chat);

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QVBoxLayout* _body;
  CustomTextEntryWidget* _search = nullptr;
  QVBoxLayout* _entries = nullptr;
  QString _searchText;
  QLabel* _empty = nullptr;
  QWidget* _card = nullptr;
  std::vector<SlidableRow*> _rows;
};

}  // namespace mervo
