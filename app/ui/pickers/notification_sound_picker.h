// The picker of the message notification sound: the sounds that ship with the program in three
// tabs, each played when chosen.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

class QStackedWidget;
class QTabBar;

namespace mervo {

class CustomListTile;

struct NotificationSoundCategory {
  QString category;
  QString tabTitle;
  // (file name, display title), in tab order.
  std::vector<std::pair<QString, QString>> files;
};

// The ordered table.
const std::vector<NotificationSoundCategory>& notificationSoundTable();
inline const QString kNoNotificationSound = QStringLiteral("-");
inline const QString kNotificationSoundAssets = QStringLiteral("rsrc/sounds/notifications/");

namespace notification_sound_picker {
// The display title; "- None -" (in the current language) for "-" and any key not in the table.
QString notificationSoundDisplayTitle(const QString& soundKey);
}  // namespace notification_sound_picker

class NotificationSoundPicker : public QWidget {
  Q_OBJECT

 public:
  NotificationSoundPicker(QString currentSound, QString title,
                          std::function<void(QString)> onSelected, QWidget* parent = nullptr);
  ~NotificationSoundPicker() override;

  int currentTab() const;
  void setCurrentTab(int index);
  // The rows of a tab, "None" first.
  QList<CustomListTile*> rows(int tab) const;
  void selectSound(const QString& soundKey);
  void save();

 protected:
  void mousePressEvent(class QMouseEvent* event) override;
  void mouseReleaseEvent(class QMouseEvent* event) override;

 private:
  void rebuildTabs();
  QWidget* buildTab(const NotificationSoundCategory& category);

  QString _selectedSound;
  std::function<void(QString)> _onSelected;
  QTabBar* _tabs = nullptr;
  QStackedWidget* _pages = nullptr;
  std::vector<QList<CustomListTile*>> _rows;
  QPoint _pressAt;
};

}  // namespace mervo
