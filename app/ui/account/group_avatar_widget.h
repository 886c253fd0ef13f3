// The avatars of groups: the round one of chat rows and title bars, and the large one with name
// and type that, where the page allows it, edits the picture and the name.
#pragma once

#include "ui/account/avatar_rules.h"

#include <QBrush>
#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace mervo {

class AvatarPictureBox;
class EditableFieldWidget;
class Group;

class SimpleGroupAvatarWidget : public QWidget {
  Q_OBJECT

 public:
  SimpleGroupAvatarWidget(std::shared_ptr<Group> group, double size, bool showShadow,
                          QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // What the paint reads, read once for the paint and for the shadow's key alike.
  struct Look {
    QBrush fill;
    QImage picture;
    QColor border;
  };
  Look look() const;

  std::shared_ptr<Group> _group;
  double _size;
};

class GroupAvatarWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kRoundDiameter = 180;
  static constexpr int kNameMaxLength = 32;

  GroupAvatarWidget(std::shared_ptr<Group> group, std::optional<QString> name, bool editable,
                    std::function<void(std::optional<QByteArray>)> onImageChanged,
                    std::function<void(QString)> onNameChanged, QWidget* parent = nullptr);

  // Reads the group again and redraws; the page calls it when it redraws.
  void redraw();
  const GroupAvatarState& state() const { return _state; }
  AvatarPictureBox* pictureBox() const { return _box; }
  EditableFieldWidget* nameField() const { return _field; }
  QLabel* nameLabel() const { return _nameLabel; }
  QLabel* typeLabel() const { return _typeLabel; }
  QWidget* buttons() const { return _buttons; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void edited();
  void paintPicture(QPainter& painter, const QRectF& area, bool round);

  GroupAvatarState _state;
  bool _editable;
  QImage _picture;
  QVBoxLayout* _layout;
  AvatarPictureBox* _box;
  QWidget* _buttonsHolder = nullptr;
  QWidget* _buttons = nullptr;
  EditableFieldWidget* _field = nullptr;
  QLabel* _nameLabel = nullptr;
  QLabel* _typeLabel = nullptr;
};

}  // namespace mervo
