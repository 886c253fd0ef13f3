// One contact row (avatar, name, account ID with phone or e-mail, tenant badge and trust), its
// slide actions, the list of rows over a set of contacts, and the search field of the contact
// pages.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace mervo {

class Contact;
class CustomTextEntryWidget;
class SlidableAutoCloseScope;
class TextEditingController;

using ContactTap = std::function<void(QString guid)>;

class ContactListEntryWidget : public QWidget {
  Q_OBJECT

 public:
  ContactListEntryWidget(std::shared_ptr<Contact> contact, ContactTap onContactSelected,
                         bool selected, bool threeLine, bool dense, bool trustOnAvatar,
                         QWidget* parent = nullptr);

  const std::shared_ptr<Contact>& contact() const { return _contact; }
  bool selected() const { return _selected; }
  QLabel* titleLabel() const { return _title; }
  QLabel* subtitleLabel() const { return _subtitle; }
  // The texts without drawing.
  static QString titleText(Contact& contact);
  static QString subtitleText(const Contact& contact);

  // The row itself without any flag, else the row in a slidable with its panes.
  static QWidget* wrapWithSlidableActionsIfNeeded(bool withBlockAction, bool withDeleteAction,
                                                  bool withMuteAction,
                                                  std::shared_ptr<Contact> contact,
                                                  QWidget* context, QWidget* row,
                                                  SlidableAutoCloseScope* scope = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<Contact> _contact;
  ContactTap _onContactSelected;
  bool _selected;
  QLabel* _title = nullptr;
  QLabel* _subtitle = nullptr;
};

// The rows in the given order, each with the three slide actions as flagged, then two empty
// rows.
class SortedContactListWidget : public QWidget {
  Q_OBJECT

 public:
  SortedContactListWidget(std::vector<std::shared_ptr<Contact>> contacts,
                          ContactTap onContactSelected, std::optional<QString> selectedContactGuid,
                          bool withDeleteAction, bool withBlockAction, bool withMuteAction,
                          QWidget* parent = nullptr);
  const std::vector<ContactListEntryWidget*>& rows() const { return _rows; }
  // Closes the open rows; the page lets it watch the area the list scrolls in.
  SlidableAutoCloseScope* autoCloseScope() const { return _scope; }

 private:
  std::vector<ContactListEntryWidget*> _rows;
  SlidableAutoCloseScope* _scope = nullptr;
};

// The search line: 42 high, a search icon in front, a clear icon while not empty.
class ContactSearchField : public QWidget {
  Q_OBJECT

 public:
  ContactSearchField(std::function<void(QString)> onChanged, std::optional<QColor> background,
                     bool bottomBorder, QWidget* parent = nullptr);
  QString text() const;
  void clear();
  CustomTextEntryWidget* entry() const { return _entry; }
  QWidget* clearButton() const { return _clear; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void changed(const QString& text);
  std::function<void(QString)> _onChanged;
  std::optional<QColor> _background;
  bool _bottomBorder;
  TextEditingController* _controller;
  CustomTextEntryWidget* _entry;
  QPointer<QWidget> _clear;
};

}  // namespace mervo
