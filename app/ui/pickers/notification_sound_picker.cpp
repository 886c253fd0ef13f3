/*
 * Lets the user choose one of the built-in notification sounds from tabs of rows and hear each
 * choice. A sound is identified by a key of the form category/file, or by "-" for no sound; the
 * same key marks the ticked row, names the asset to play and goes to the caller. Choosing a row
 * changes only the picker's own state and rebuilds all pages, while save closes the picker and
 * hands the key to the callback. Leaving by the back button therefore drops the choice. The tab
 * bar holds the current index and the page stack follows it.
 */
#include "ui/pickers/notification_sound_picker.h"

#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/settings/settings_manager.h"
#include "ui/media/media_player_functions.h"
#include "ui/theme/platform_icons.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr int kSwipeDistance = 60;

// Swipes over a tab page, whichever row lies under the pointer.
class SwipeFilter : public QObject {
 public:
  SwipeFilter(QObject* parent, std::function<void(int)> onSwipe)
      : QObject(parent), _onSwipe(std::move(onSwipe)) {}
  // One filter serves all widgets of the pages, so press and release are compared in global
  // coordinates; local ones would depend on which row received the event. The press is passed on,
  // so rows and scroll bars still react to it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      _pressAt = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const QPoint moved = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - _pressAt;
      // The movement must be at least 60 pixels sideways and more than twice as wide as it is
      // high, which leaves vertical scrolling alone. A move of (-70, 20) passes, as 70 > 40, and
      // goes to the next tab; (-70, 40) fails, as 70 is not above 80.
      if (std::abs(moved.x()) >= kSwipeDistance && std::abs(moved.x()) > 2 * std::abs(moved.y())) {
        _onSwipe(moved.x() < 0 ? 1 : -1);
        // Consumes the release, so the widget under the pointer does not take the end of a swipe
        // for a click.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void(int)> _onSwipe;
  QPoint _pressAt;
};

// Looked up on each call instead of being stored, so the text follows the language in use at that
// moment.
QString noneText() {
  return l10n::S::current()->none();
}

}  // namespace

// Built once, on the first call. The category and file strings make up both the sound key and the
// asset path, so changing one makes a key that was saved earlier unknown; the titles are for
// display and can differ freely. For example, "classic/blissful_02.mp3" is shown as "Nirvana".
const std::vector<NotificationSoundCategory>& notificationSoundTable() {
  static const std::vector<NotificationSoundCategory> table{
      {"mervo",
       "mervo",
       {{"mervoatmos.m4a", "Atmos"},
        {"mervoblob.m4a", "Blob"},
        {"mervobuzz.m4a", "Buzz 1"},
        {"mervobuzz2.m4a", "Buzz 2"},
        {"bellbird1.m4a", "Bellbird 1"},
        {"bellbird2.m4a", "Bellbird 2"}}},
      {"classic",
       "Classic",
       {{"astral.mp3", "Astral"},
        {"balaphonia.mp3", "Balaphonia"},
        {"blissful_01.mp3", "Blissful"},
        {"blissful_02.mp3", "Nirvana"},
        {"chilling.mp3", "Chilling"},
        {"droplets.mp3", "Droplets"},
        {"glassian.mp3", "Glassian"},
        {"glockenspiel.mp3", "Glockenspiel"},
        {"kalimba.mp3", "Kalimba"},
        {"marimba.mp3", "Marimba"},
        {"nylon.mp3", "Nylon"},
        {"piano.mp3", "Piano"},
        {"strings.mp3", "Strings"},
        {"ukulele.mp3", "Ukulele"}}},
      {"modern", "Modern", {{"alert.mp3", "Alert"},         {"aurora.mp3", "Aurora"},
                            {"bamboo.mp3", "Bamboo"},       {"bell.mp3", "Bell"},
                            {"chord.mp3", "Chord"},         {"circles.mp3", "Circles"},
                            {"classic.mp3", "Classic"},     {"complete.mp3", "Complete"},
                            {"cupertino.mp3", "Cupertino"}, {"double_bell.mp3", "Double Bell"},
                            {"hello.mp3", "Hello"},         {"input.mp3", "Input"},
                            {"keys.mp3", "Keys"},           {"modern.mp3", "Modern"},
                            {"morse.mp3", "Morse"},         {"note.mp3", "Note"},
                            {"popcorn.mp3", "Popcorn"},     {"pulse.mp3", "Pulse"},
                            {"synth.mp3", "Synth"},         {"wind_chime.mp3", "Wind Chime"},
                            {"xylophone.mp3", "Xylophone"}}},
  };
  return table;
}

namespace notification_sound_picker {

// Searches the whole table for an exact, case-sensitive match of category, slash and file name, so
// "mervo/mervobuzz.m4a" gives "Buzz 1" while a bare "mervobuzz.m4a" falls through to the none
// text.
QString notificationSoundDisplayTitle(const QString& soundKey) {
  for (const auto& category : notificationSoundTable()) {
    for (const auto& [file, title] : category.files) {
      if (category.category + QLatin1Char('/') + file == soundKey) return title;
    }
  }
  return QStringLiteral("- ") + noneText() + QStringLiteral(" -");
}

}  // namespace notification_sound_picker

NotificationSoundPicker::NotificationSoundPicker(QString currentSound, QString title,
                                                 std::function<void(QString)> onSelected,
                                                 QWidget* parent)
    : QWidget(parent), _selectedSound(std::move(currentSound)), _onSelected(std::move(onSelected)) {
  setObjectName(QStringLiteral("notificationSoundPicker"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* appBar = new QWidget(this);
  appBar->setObjectName(QStringLiteral("pickerAppBar"));
  auto* bar = new QHBoxLayout(appBar);
  bar->setContentsMargins(4, 4, 8, 4);
  bar->addWidget(ui_functions::backButton(this, true));
  auto* titleLabel = new QLabel(title, appBar);
  titleLabel->setObjectName(QStringLiteral("pickerTitle"));
  titleLabel->setAlignment(Qt::AlignCenter);
  bar->addWidget(titleLabel, 1);
  auto* saveButton = new QPushButton(l10n::S::current()->save(), appBar);
  saveButton->setObjectName(QStringLiteral("save"));
  saveButton->setFlat(true);
  connect(saveButton, &QPushButton::clicked, this, &NotificationSoundPicker::save);
  bar->addWidget(saveButton);
  column->addWidget(appBar);

  _tabs = new QTabBar(this);
  _tabs->setObjectName(QStringLiteral("soundTabs"));
  _tabs->setExpanding(true);
  _tabs->setDrawBase(false);
  for (const auto& category : notificationSoundTable()) _tabs->addTab(category.tabTitle);
  column->addWidget(_tabs);
  _pages = new QStackedWidget(this);
  column->addWidget(_pages, 1);
  // From here on the tab bar drives the stack: code that wants another page changes the tab, not
  // the page.
  connect(_tabs, &QTabBar::currentChanged, _pages, &QStackedWidget::setCurrentIndex);
  rebuildTabs();

  // Set for as long as the picker exists; the destructor switches it back.
  runDetached(media_player_functions::setAudioConfiguration(
                  true, media_player_functions::AudioConfigurationType::miniAudioPlayer),
              QStringLiteral("setAudioConfiguration"));
}

// A destructor cannot await, so both tasks are started detached and must not depend on this
// object.
NotificationSoundPicker::~NotificationSoundPicker() {
  runDetached(media_player_functions::setAudioConfiguration(false),
              QStringLiteral("setAudioConfiguration"));
  // A sound stored by onSelected is written at once.
  runDetached(SettingsManager::instance().flushSettings(true), QStringLiteral("flushSettings"));
}

int NotificationSoundPicker::currentTab() const {
  return _tabs->currentIndex();
}

// An index outside the tabs is ignored. The swipe handlers rely on this: a swipe past the last tab
// asks for index 3 of 0 to 2 and nothing moves.
void NotificationSoundPicker::setCurrentTab(int index) {
  if (index >= 0 && index < _tabs->count()) _tabs->setCurrentIndex(index);
}

// The pointers hold only until the next rebuildTabs, which selectSound triggers, so fetch them
// again after each choice. An index out of range gives an empty list.
QList<CustomListTile*> NotificationSoundPicker::rows(int tab) const {
  if (tab < 0 || size_t(tab) >= _rows.size()) return {};
  return _rows[size_t(tab)];
}

void NotificationSoundPicker::rebuildTabs() {
  // Read from the tab bar, whose index survives the removal of the pages; the stack's own index
  // does not. It is -1 when there are no tabs, hence the lower bound of 0.
  const int current = std::max(0, _tabs->currentIndex());
  while (_pages->count() > 0) {
    QWidget* page = _pages->widget(0);
    _pages->removeWidget(page);
    // Deleted later, not at once: the rebuild usually starts in the tap handler of a tile on one
    // of these pages, and that tile must outlive its own handler.
    page->deleteLater();
  }
  // buildTab appends one list per page, so the lists must be cleared first and the pages built in
  // table order for rows(tab) to match the tabs.
  _rows.clear();
  for (const auto& category : notificationSoundTable()) _pages->addWidget(buildTab(category));
  _pages->setCurrentIndex(current);
  auto* swipe =
      new SwipeFilter(_pages, [this](int direction) { setCurrentTab(currentTab() + direction); });
  // Installed after all pages are built, because findChildren sees just the widgets that exist
  // now.
  for (QWidget* child : _pages->findChildren<QWidget*>()) child->installEventFilter(swipe);
}

QWidget* NotificationSoundPicker::buildTab(const NotificationSoundCategory& category) {
  auto* scroll = new QScrollArea();
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* content = new QWidget();
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 12, 0, 18);
  QList<QWidget*> children;
  QList<CustomListTile*> tabRows;
  auto row = [this, &children, &tabRows](const QString& text, const QString& key) {
    CustomListTileOptions options;
    options.title = text;
    options.titleOverflow = Qt::ElideRight;
    // The none row heads each tab, so with "-" selected it is ticked in all of them. A key that is
    // not in the table ticks no row.
    if (_selectedSound == key) {
      options.trailing = PlatformIcons::icon(QStringLiteral("checkmark"));
      options.selected = true;
    }
    // The key is captured by value, since the parameter is gone by the time the row is tapped.
    options.onTap = [this, key] { selectSound(key); };
    auto* tile = new CustomListTile(options);
    tile->setObjectName(key);
    children << tile;
    tabRows << tile;
  };
  row(noneText(), kNoNotificationSound);
  for (const auto& [file, title] : category.files) {
    row(title, category.category + QLatin1Char('/') + file);
  }
  layout->addWidget(new GroupedWidget(children));
  layout->addStretch();
  scroll->setWidget(content);
  _rows.push_back(tabRows);
  return scroll;
}

void NotificationSoundPicker::selectSound(const QString& soundKey) {
  _selectedSound = soundKey;
  rebuildTabs();
  // "-" stands for no sound and has no asset to play.
  if (soundKey == kNoNotificationSound) return;
  // A new choice cuts off the sample before.
  runDetached(media_player_functions::playAudioAsset(kNotificationSoundAssets + soundKey),
              QStringLiteral("playAudioAsset"));
}

void NotificationSoundPicker::save() {
  // Copied to locals first, so that nothing after the pop depends on this picker still existing.
  const QString chosen = _selectedSound;
  auto onSelected = _onSelected;
  if (Navigator* navigator = Navigator::root()) navigator->pop();
  if (onSelected) onSelected(chosen);
}

void NotificationSoundPicker::mousePressEvent(QMouseEvent* event) {
  _pressAt = event->position().toPoint();
}

// Handles swipes whose events no child took, such as over the bar, with the same test as the
// filter over the pages.
void NotificationSoundPicker::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint moved = event->position().toPoint() - _pressAt;
  if (std::abs(moved.x()) >= kSwipeDistance && std::abs(moved.x()) > 2 * std::abs(moved.y())) {
    setCurrentTab(currentTab() + (moved.x() < 0 ? 1 : -1));
  }
}

}  // namespace mervo
