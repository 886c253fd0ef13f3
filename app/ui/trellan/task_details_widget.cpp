/*
 * Draws one task as a page with a collapsing header and plays the celebration once it is
 * completed. A rebuild of the presenter ends in presenterRebuilt, which compares a signature of
 * task object and busy state with the previous one and redoes either the whole sheet or just the
 * complete button. A press on that button goes to the presenter together with a callback that
 * opens the celebration dialog, so the presenter decides when it appears. In the dialog one timer
 * drives both animations from elapsed clock time, and closing the route lets the awaiting caller
 * go on.
 */
#include "ui/trellan/task_details_widget.h"

#include "functions/async.h"
#include "functions/clock.h"
#include "ui/shared/circular_progress.h"
#include "ui/theme/platform_icons.h"
#include "ui/theme/platform_theme.h"
#include "ui/trellan/blur_icon_button.h"
#include "ui/trellan/button_spinner.h"
#include "ui/trellan/detail_data_row.h"
#include "ui/trellan/flow_layout.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/rounded_tile.h"
#include "ui/trellan/task_details_presenter.h"
#include "ui/trellan/trellan_icons.h"
#include "ui/trellan/trellan_routes.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/vector_animation_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace mervo::trellan {

namespace {
// Reparents the icon to the new box, so pass a freshly made one: an icon in use elsewhere would be
// pulled out of its place. The caller only has to place the returned box.
QWidget* heroColumn(QWidget* icon, const QString& text, const QColor& color, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  icon->setParent(box);
  // Icon and text keep together, centred in the row's height.
  column->addStretch(1);
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* label = textLabel(text, 13, QFont::Bold, color, box);
  label->setObjectName(QStringLiteral("heroText"));
  label->setAlignment(Qt::AlignCenter);
  column->addWidget(label, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return box;
}

// The budget's icon comes from the application's icon table, not the outlined font.
QWidget* moneyBagIcon() {
  // A name missing from the table gives an empty glyph instead of an error, so the budget column
  // keeps its place and its label.
  IconSpec spec;
  spec.glyph = PlatformIcons::glyphFor(QStringLiteral("money_bag")).value_or(IconGlyph{});
  spec.color = Qt::white;
  spec.size = 26;
  auto* view = new IconView(spec);
  view->setObjectName(QStringLiteral("icon_money_bag"));
  return view;
}

// The theme is read once from the parent and written into the style sheet as fixed colours, so a
// button that outlives a theme change keeps the old ones. HexArgb keeps the alpha part, which the
// plain colour name would drop from translucent disabled colours.
QPushButton* filledButton(const QString& text, QWidget* parent) {
  const MervoTheme theme = PlatformTheme::instance().themeOf(parent);
  auto* button = new QPushButton(text, parent);
  button->setMinimumHeight(52);
  button->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 16px;"
                     " font-weight: 600; }"
                     "QPushButton:disabled { background: %3; color: %4; }")
          .arg(theme.schemePrimary.name(QColor::HexArgb), theme.onPrimary.name(QColor::HexArgb),
               theme.disabledButtonFill().name(QColor::HexArgb),
               theme.disabledButtonText().name(QColor::HexArgb)));
  return button;
}
}  // namespace

QWidget* _HeroIconRow(const QString& budgetLabel, const QString& dateLabel, bool isCompleted,
                      QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("heroIconRow"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(16, 0, 16, 0);
  const QColor dim = QColor::fromRgbF(1, 1, 1, 0.7);
  const QColor done = QColor::fromRgba(0xFFB9F6CA);
  // The two outer columns share the spare width equally and the state column takes just what it
  // needs, which keeps the state in the middle while budget and date texts fit their halves.
  layout->addWidget(heroColumn(moneyBagIcon(), budgetLabel, Qt::white, row), 1);
  layout->addWidget(heroColumn(outlinedIcon(isCompleted ? QStringLiteral("check_circle")
                                                        : QStringLiteral("radio_button_unchecked"),
                                            isCompleted ? done : dim, 64),
                               isCompleted ? QStringLiteral("Erledigt") : QStringLiteral("Offen"),
                               isCompleted ? done : dim, row),
                    0);
  layout->addWidget(
      heroColumn(outlinedIcon(QStringLiteral("event"), Qt::white, 26), dateLabel, Qt::white, row),
      1);
  return row;
}

// ---- celebration

_FireworkAnimation::_FireworkAnimation(QWidget* parent)
    : QWidget(parent),
      _firework(new VectorAnimationView(this)),
      _trophy(new VectorAnimationView(this)),
      _controller(Clock::instance().createTimer()) {
  setObjectName(QStringLiteral("fireworkAnimation"));
  _firework->setObjectName(QStringLiteral("firework"));
  _trophy->setObjectName(QStringLiteral("trophy"));
  _firework->setFixedSize(220, 220);
  _trophy->setFixedSize(200, 200);
  for (VectorAnimationView* view : {_firework, _trophy}) view->setRepeat(false);
  // A file that fails to load or reports no frame rate leaves its duration at 0; this check also
  // keeps the division below from dividing by zero. tick() then treats that animation as finished
  // at once.
  if (_firework->loadFile(QStringLiteral(":/assets/trellan/firework.json")) &&
      _firework->frameRate() > 0) {
    // Frames divided by rate gives seconds, and 1500 instead of 1000 stretches them: 60 frames at
    // 30 per second last 3000 ms rather than 2000.
    _fireworkMs = static_cast<qint64>(1500.0 * _firework->frameCount() / _firework->frameRate());
  }
  if (_trophy->loadFile(QStringLiteral(":/assets/trellan/trophy.json")) &&
      _trophy->frameRate() > 0) {
    _trophyMs = static_cast<qint64>(1000.0 * _trophy->frameCount() / _trophy->frameRate());
  }
  // The start time is taken after both files are loaded, so loading does not eat into the run, and
  // before the timer starts, because tick() measures from it.
  _startMs = Clock::instance().monotonicMs();
  for (VectorAnimationView* view : {_firework, _trophy}) view->showFrame(0);
  _controller->start(
      std::chrono::milliseconds(16), [this] { tick(); }, true);
}

_FireworkAnimation::~_FireworkAnimation() = default;

// Picks each frame from the time since the start, not by counting ticks, so a late tick skips
// frames and the run keeps its length. The timer stops itself once both animations have ended.
void _FireworkAnimation::tick() {
  const qint64 elapsed = Clock::instance().monotonicMs() - _startMs;
  const auto frameAt = [](VectorAnimationView* view, qint64 elapsedMs, qint64 durationMs) {
    if (durationMs <= 0 || view->frameCount() <= 0) return 0;
    const double progress = std::clamp(double(elapsedMs) / double(durationMs), 0.0, 1.0);
    // The cap matters at the end: with 60 frames, half the duration gives frame 30, but full
    // progress gives 60, one past the last index, and is cut to 59.
    return std::min(view->frameCount() - 1, static_cast<int>(progress * view->frameCount()));
  };
  if (!_fireworkDone) {
    _firework->showFrame(frameAt(_firework, elapsed, _fireworkMs));
    // With a duration of 0 this holds on the first tick, so an unloaded firework is hidden right
    // away and cannot keep the timer running.
    if (elapsed >= _fireworkMs) {
      _fireworkDone = true;
      _firework->hide();
    }
  }
  _trophy->showFrame(frameAt(_trophy, elapsed, _trophyMs));
  // The trophy stays on its last frame; only the timer ends. Waiting for both matters because
  // either animation may be the longer one.
  if (_fireworkDone && elapsed >= _trophyMs) _controller->stop();
}

// The two views overlap and so are placed by hand instead of by a layout. At the card's height of
// 360 the trophy starts at 80, from (360 - 200) / 2, and the firework at -55, from (360 - 220) / 2
// - 125. Raising the trophy keeps it in front.
void _FireworkAnimation::resizeEvent(QResizeEvent*) {
  _firework->move((width() - _firework->width()) / 2, (height() - _firework->height()) / 2 - 125);
  _trophy->move((width() - _trophy->width()) / 2, (height() - _trophy->height()) / 2);
  _trophy->raise();
}

TaskCompletedWidget::TaskCompletedWidget(std::function<void()> onDone, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("taskCompletedWidget"));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(24, 0, 24, 0);
  outer->addStretch();
  auto* card = new RoundedTile(theme.schemeSurface, 32, this);
  card->setObjectName(QStringLiteral("celebrationCard"));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 0, 16, 16);
  _animation = new _FireworkAnimation(card);
  _animation->setFixedHeight(360);
  column->addWidget(_animation);
  _done = filledButton(QStringLiteral("Fertig"), card);
  _done->setObjectName(QStringLiteral("doneButton"));
  // The callback is copied into the connection, so it lives as long as the button's signal does;
  // an empty one makes the press do nothing.
  connect(_done, &QPushButton::clicked, this, [onDone] {
    if (onDone) onDone();
  });
  column->addWidget(_done);
  outer->addWidget(card);
  outer->addStretch();
}

// Without a root navigator it finishes at once, so a caller that awaits the celebration goes on as
// if the card had been closed.
QCoro::Task<> TaskCompletedWidget::show() {
  Navigator* navigator = Navigator::root();
  if (!navigator) co_return;
  QPointer<Navigator> guard(navigator);
  RouteOptions options;
  options.kind = RouteKind::dialog;
  options.refusesBack = true;
  auto shown = navigator->push(
      kTaskCompletedRoute,
      [guard](const QVariant&) -> QWidget* {
        return new TaskCompletedWidget([guard] {
          // The route name is checked because a second click may arrive when the dialog is no
          // longer on top; a bare pop would then close the page beneath it. The guard covers a
          // navigator destroyed while the card is open.
          if (guard && guard->currentRouteName() == kTaskCompletedRoute) guard->pop();
        });
      },
      options);
  co_await std::move(shown);
}

// ---- the page

TaskDetailsWidget::TaskDetailsWidget(TaskDetailData data, QWidget* parent)
    : DetailPageOf(std::move(data), "taskDetailsWidget", parent) {
  // The first build has to start here: during the base constructor a virtual call would not reach
  // this class's override.
  presenterRebuilt();
}

// Works in two stages: the sheet is rebuilt only for another task object, while the bottom button
// is brought in line with the presenter whenever the signature has changed. Anything else that
// should trigger a redraw has to become part of the signature.
void TaskDetailsWidget::presenterRebuilt() {
  const Task& task = *_presenter->task();
  // Made of the object's address and the busy flag, such as 94001|0. Going to 94001|1 when
  // completion starts is a change, but of the same task. A reloaded task is a different object, so
  // it counts as new even with the same id.
  const QString signature =
      QStringLiteral("%1|%2").arg(quintptr(&task)).arg(_presenter->_isCompleting());
  QString previous;
  if (!buildsFor(signature, &previous)) return;
  // The bar belongs to the compared prefix; without it address 940 would also match a signature
  // starting with 9401.
  const bool sameTask = previous.startsWith(QString::number(quintptr(&task)) + QLatin1Char('|'));
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  QPointer<TaskDetailsWidget> self(this);
  if (!sameTask) {
    QVBoxLayout* column = beginSheet(QString(), task.title.trimmed(), 6);
    QWidget* page = sheet();
    setHeaderOverlay(_HeroIconRow(TaskDetailsPresenter::_budgetLabel(task.budget),
                                  _presenter->headerDateLabel(), task.completed));
    addDescriptionAndRows(column, task.description, _presenter->overviewRows(),
                          _presenter->linkRows(
                              [self](qint64 id) {
                                if (self) self->_openTrellan(id);
                              },
                              [self](qint64 id) {
                                if (self) self->_openIdea(id);
                              }));
    // Without assigned users the heading is left out too, so no empty section appears.
    if (!task.taskUsers.empty()) {
      column->addWidget(detailSectionHeading(QStringLiteral("Zugewiesene Nutzer"), page));
      auto* users = new QWidget(page);
      users->setObjectName(QStringLiteral("taskUsers"));
      auto* flow = new FlowLayout(users, 8, 8);
      for (const TaskUser& user : task.taskUsers) {
        auto* chip = new RoundedTile(theme.schemeSurface, 8, users);
        chip->setObjectName(QStringLiteral("taskUserChip"));
        chip->setAccessibleName(TaskDetailsPresenter::userLabel(user));
        chip->setOutline(theme.dividerColor, 1);
        auto* chipRow = new QHBoxLayout(chip);
        chipRow->setContentsMargins(8, 4, 10, 4);
        chipRow->setSpacing(6);
        chipRow->addWidget(
            user.isDone ? outlinedIcon(QStringLiteral("check_circle"), QColor::fromRgba(0xFF4CAF50),
                                       18, chip)
                        : outlinedIcon(QStringLiteral("person"), theme.schemeOnSurface, 18, chip));
        chipRow->addWidget(textLabel(TaskDetailsPresenter::userLabel(user), theme.text.labelLarge(),
                                     QFont::Medium, theme.schemeOnSurface, chip));
        flow->addWidget(chip);
      }
      column->addWidget(users);
    }
    column->addSpacing(80);
    showEditAction(_presenter->_canEdit(), [self] {
      if (self) self->_presenter->_editTask();
    });
    endSheet();
  }
  // The button sits in the bottom area, outside the sheet, and survives a change of the busy flag.
  // It is therefore made once, and later passes only switch its spinner.
  if (_presenter->showsCompleteButton()) {
    if (!_complete) {
      auto* area = new QWidget();
      auto* areaLayout = new QVBoxLayout(area);
      areaLayout->setContentsMargins(16, 12, 16, 12);
      _complete = filledButton(QStringLiteral("Aufgabe abschließen"), area);
      _complete->setObjectName(QStringLiteral("completeButton"));
      _complete->setIcon(outlinedQIcon(QStringLiteral("check_circle"), theme.onPrimary, 20));
      connect(_complete, &QPushButton::clicked, this, [self] {
        if (!self) return;
        // The page is passed as the bounds for snack bars, and the celebration as a callable, so
        // no dialog exists until the presenter calls it.
        self->_presenter->_onCompletePressed(self, [] { return TaskCompletedWidget::show(); });
      });
      _completeSpinner = new ButtonSpinner(_complete, ButtonSpinner::Place::icon, Qt::white);
      areaLayout->addWidget(_complete);
      setBottomArea(area);
    }
    _completeSpinner->setBusy(_presenter->_isCompleting());
  } else if (_complete) {
    // Reached when the task is completed or the user is not assigned to it. Clearing the pointer
    // afterwards makes a later pass build a new button instead of using the removed one.
    setBottomArea(nullptr);
    _complete = nullptr;
  }
}

// Link rows deliver a bare number, so the kind given here decides what it is looked up as. Both
// openers take a qint64, and mixing them up would still compile.
void TaskDetailsWidget::_openTrellan(qint64 id) {
  openLinkedItem(this, LinkedItem::trellan, id, QStringLiteral("TaskDetailsWidget._openTrellan"));
}

void TaskDetailsWidget::_openIdea(qint64 id) {
  openLinkedItem(this, LinkedItem::idea, id, QStringLiteral("TaskDetailsWidget._openIdea"));
}

}  // namespace mervo::trellan
