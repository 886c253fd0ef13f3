// The row of icon buttons under an editable avatar: remove, undo, pick a new image.
#pragma once

#include <QByteArray>
#include <QWidget>

#include <functional>

class QToolButton;

namespace mervo {

struct ProfileImageEditButtonsOptions {
  std::function<void()> onDelete;
  std::function<void()> onUndo;
  bool showUndo = false;
  bool showDelete = false;
  std::function<void(QByteArray)> onImagePicked;
  bool pickerFlag = false;  // handed on to the profile-picture picker
};

class ProfileImageEditButtonsWidget : public QWidget {
  Q_OBJECT

 public:
  explicit ProfileImageEditButtonsWidget(ProfileImageEditButtonsOptions options,
                                         QWidget* parent = nullptr);
  void _chooseProfileImage();

 private:
  QToolButton* addButton(const QString& icon, std::function<void()> action);
  ProfileImageEditButtonsOptions _options;
};

}  // namespace mervo
