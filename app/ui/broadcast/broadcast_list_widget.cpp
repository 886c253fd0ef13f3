/*
 * Draws the broadcast lists as tappable rows and reaches the managers through one replaceable data
 * object. For a list, the member guids become chats, the chats become faces, and the faces supply
 * both the picture pile and, when the list has no name, the row's text. A tap toggles the list in
 * the selection, reports the whole selection to the callback, and then either closes the view's
 * route or redraws. The swipe action asks first, deletes through the data object and redraws if
 * the view still exists. A redraw replaces the whole body, so pointers taken from rows() last only
 * until the next one.
 */
#include "ui/broadcast/broadcast_list_widget.h"

#include "controller/chat_controller.h"
#include "functions/async.h"
#include "generated/l10n/l10n.h"
#include "middleware/broadcastlist_manager.h"
#include "middleware/contact_manager.h"
#include "model/broadcastlist.h"
#include "model/chat.h"
#include "model/contact.h"
#include "model/group.h"
#include "model/private_chat.h"
#include "ui/kernel/shared_colors.h"
#include "ui/shared/file_screen_functions.h"
#include "ui/theme/platform_theme.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/containers.h"
#include "ui/widgets/navigator.h"
#include "ui/widgets/slidable_row.h"
#include "ui/widgets/ui_functions.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace mervo {
namespace {

constexpr QRgb kBroadcastDeleteRed = 0xFFF44336;
constexpr int kRowFaceSize = 48;
constexpr int kRowPileWidth = 375;

// The one slot behind current() and install(), returned by reference so that both can assign it.
// Being a function-local static, it is created on first use, whatever the order in which other
// statics start.
std::shared_ptr<BroadcastListData>& installedBroadcastData() {
  static std::shared_ptr<BroadcastListData> data;
  return data;
}

// Missing bytes, empty bytes and bytes that do not decode all end as a null image, so callers need
// one isNull() test to move on to the next source.
QImage imageFromBytes(const std::optional<QByteArray>& bytes) {
  if (!bytes || bytes->isEmpty()) return {};
  return QImage::fromData(*bytes);
}

// A row that reports a click and draws its selection.
class BroadcastRow : public QWidget {
 public:
  // The selected state is fixed for the row's life; a change of selection is shown by building new
  // rows. It is also set as a dynamic property, readable from outside without painting.
  BroadcastRow(bool selected, std::function<void()> onTap)
      : _selected(selected), _onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("broadcastListRow"));
    setProperty("selected", selected);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!_selected) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The highlight is inset from the row's edges: a 300 by 64 row gets a rounded rectangle of 292
    // by 60.
    path.addRoundedRect(QRectF(rect()).adjusted(4, 2, -4, -2), 8, 8);
    painter.fillPath(path, selectedRowColor(PlatformTheme::instance().isDarkMode(this)));
  }
  // The release must fall inside the row, so pressing and then dragging off it cancels the tap.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap)
      _onTap();
  }

 private:
  bool _selected;
  std::function<void()> _onTap;
};

}  // namespace

std::vector<std::shared_ptr<BroadcastList>> BroadcastListData::bclList() const {
  return BroadcastlistManager::instance().bclList();
}

QCoro::Task<> BroadcastListData::deleteBcl(std::shared_ptr<BroadcastList> list) {
  auto deleting = BroadcastlistManager::instance().deleteBcl(std::move(list));
  co_await std::move(deleting);
}

std::shared_ptr<Chat> BroadcastListData::chatWithGuid(const QString& guid) const {
  return ChatController::instance().chatWithGuid(guid);
}

std::shared_ptr<Contact> BroadcastListData::privateContactWithGuid(const QString& guid) const {
  return ContactManager::instance().privateContactWithGuid(guid);
}

std::shared_ptr<Contact> BroadcastListData::companyContactWithGuid(const QString& guid) const {
  return ContactManager::instance().companyContactWithGuid(guid);
}

// Creates the default on demand. After install(nullptr) the slot is empty, so the next call here
// makes a fresh default object.
std::shared_ptr<BroadcastListData> BroadcastListData::current() {
  if (!installedBroadcastData()) installedBroadcastData() = std::make_shared<BroadcastListData>();
  return installedBroadcastData();
}

void BroadcastListData::install(std::shared_ptr<BroadcastListData> data) {
  installedBroadcastData() = std::move(data);
}

// Keeps the order of the chats and drops those without a face, so the result can be shorter than
// the input. Each picture is sought from the most specific source to the least, ending in a
// placeholder.
std::vector<Face> memberFaces(const std::vector<std::shared_ptr<Chat>>& chats,
                              const BroadcastListData& data) {
  std::vector<Face> faces;
  for (const auto& chat : chats) {
    if (!chat) continue;
    Face face;
    face.id = chat->guid();
    face.name = chat->title();
    if (dynamic_cast<PrivateChat*>(chat.get())) {
      std::shared_ptr<Contact> contact = data.privateContactWithGuid(chat->guid());
      // The company contacts are asked only when the private ones do not know the guid. If neither
      // does, the half-filled face is dropped before it reaches the result.
      if (!contact) contact = data.companyContactWithGuid(chat->guid());
      if (!contact) continue;
      // The picture in the contact's local info wins over the contact's own. If the local bytes
      // are absent or do not decode, profileImage() is tried, then the placeholder.
      const auto& local = contact->localInfo();
      face.image = imageFromBytes(local ? local->profileImage : std::nullopt);
      if (face.image.isNull()) face.image = imageFromBytes(contact->profileImage());
      if (face.image.isNull())
        face.image =
            ovAssetImageNamed(QStringLiteral("placeholders/person.png"), Qt::KeepAspectRatio, 32);
    } else if (auto* group = dynamic_cast<Group*>(chat.get())) {
      face.image = imageFromBytes(group->image);
      if (face.image.isNull())
        face.image =
            ovAssetImageNamed(QStringLiteral("placeholders/group.png"), Qt::KeepAspectRatio, 32);
    } else {
      continue;
    }
    faces.push_back(std::move(face));
  }
  return faces;
}

// A guid without a known chat is passed over: three members with the second unknown give two
// chats, the first and the third. A guid listed twice gives its chat twice.
std::vector<std::shared_ptr<Chat>> memberChats(const BroadcastList& list,
                                               const BroadcastListData& data) {
  std::vector<std::shared_ptr<Chat>> chats;
  for (const QString& guid : list.memberGuids) {
    if (auto chat = data.chatWithGuid(guid)) chats.push_back(std::move(chat));
  }
  return chats;
}

// An empty name counts as none. Faces named Ann and Bob then give "Ann, Bob", and an unnamed list
// without faces gives an empty text. As the names come from the faces, members dropped by
// memberFaces are missing here too.
QString broadcastRowText(const BroadcastList& list, const std::vector<Face>& faces) {
  if (list.name && !list.name->isEmpty()) return *list.name;
  QStringList names;
  for (const Face& face : faces) names << face.name;
  return names.join(QStringLiteral(", "));
}

// The data object is taken once, so a later install() does not reach a view that already exists.
// The scope and the layout must be made before the closing redraw(), which uses both to build the
// first body.
BroadcastListWidget::BroadcastListWidget(BroadcastListOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _data(BroadcastListData::current()) {
  setObjectName(QStringLiteral("broadcastListWidget"));
  _selection = _options.preselected.value_or(std::vector<std::shared_ptr<BroadcastList>>{});
  _scope = new SlidableAutoCloseScope(this);
  _layout = new QVBoxLayout(this);
  _layout->setContentsMargins(0, 0, 0, 0);
  _layout->setSpacing(0);
  if (!_options.embedded) {
    auto* bar = new QWidget();
    bar->setObjectName(QStringLiteral("broadcastListAppBar"));
    bar->setFixedHeight(56);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    // The button removes the route that holds this view, not simply the topmost one. The guarded
    // pointer turns null if the view is destroyed first.
    QPointer<BroadcastListWidget> self = this;
    row->addWidget(ui_functions::backButton(this, true, [self] {
      if (Navigator* navigator = Navigator::root(); navigator && self)
        navigator->removeRouteOf(self);
    }));
    auto* title = new QLabel(l10n::S::current()->broadcastLists());
    title->setObjectName(QStringLiteral("broadcastListTitle"));
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title, 1);
    _layout->addWidget(bar);
  }
  redraw();
}

// Compares guids rather than pointers, so a preselected list still matches when the data object
// returns another instance of it. The selection must hold no null pointers.
bool BroadcastListWidget::isSelected(const BroadcastList& list) const {
  return std::any_of(_selection.begin(), _selection.end(),
                     [&](const auto& selected) { return selected->guid() == list.guid(); });
}

void BroadcastListWidget::redraw() {
  // Deletion is deferred because a redraw can start inside a row's own mouse handler, by way of
  // _selectOne; deleting the body at once would destroy that row while its handler still runs.
  if (_bodyWidget) _bodyWidget->deleteLater();
  // The old rows go away with the old body, so their pointers are dropped before _body() collects
  // the new ones.
  _rows.clear();
  _bodyWidget = _body();
  _layout->addWidget(_bodyWidget, 1);
}

QWidget* BroadcastListWidget::_body() {
  const std::vector<std::shared_ptr<BroadcastList>> lists = _data->bclList();
  if (lists.empty()) {
    auto* empty = new QLabel(l10n::S::current()->noBroadcastLists());
    empty->setObjectName(QStringLiteral("noBroadcastLists"));
    empty->setAlignment(Qt::AlignCenter);
    return empty;
  }
  const MervoTheme theme = PlatformTheme::instance().themeOf(this);
  auto* scroll = new QScrollArea();
  scroll->setObjectName(QStringLiteral("broadcastListBody"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  auto* column = new QWidget();
  QPalette palette = column->palette();
  palette.setColor(QPalette::Window, theme.appBarBackground.value_or(theme.pageBackground));
  column->setPalette(palette);
  column->setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 8, 0, 0);
  layout->setSpacing(0);
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Dividers stand between rows only: three lists get two of them, with none above the first or
    // below the last.
    if (i > 0) {
      auto* divider = new QWidget();
      divider->setFixedHeight(1);
      QPalette line = divider->palette();
      line.setColor(QPalette::Window, theme.dividerColor);
      divider->setPalette(line);
      divider->setAutoFillBackground(true);
      layout->addWidget(divider);
    }
    layout->addWidget(_oneEntry(lists[i]));
  }
  // Takes up the spare height, so that a few rows stay at the top instead of spreading over the
  // view.
  layout->addStretch();
  scroll->setWidget(column);
  _scope->watchScrolling(scroll);
  return scroll;
}

QWidget* BroadcastListWidget::_oneEntry(const std::shared_ptr<BroadcastList>& list) {
  // The same faces feed the pile and the text below, which keeps pictures and names in step.
  const std::vector<Face> faces = memberFaces(memberChats(*list, *_data), *_data);
  QPointer<BroadcastListWidget> self = this;
  auto* row = new BroadcastRow(isSelected(*list), [self, list] {
    if (self) self->_selectOne(list);
  });
  auto* layout = new QVBoxLayout(row);
  layout->setContentsMargins(8, 8, 8, 8);
  FacePileOptions pile;
  pile.faceSize = kRowFaceSize;
  pile.overlap = 0.5;
  pile.maxWidth = kRowPileWidth;
  pile.borderColor = PlatformTheme::instance().themeOf(this).pageBackground;
  auto* facePile = new FacePile(pile);
  facePile->setFaces(faces);
  layout->addWidget(facePile, 0, Qt::AlignHCenter);
  auto* text = new QLabel(broadcastRowText(*list, faces));
  text->setObjectName(QStringLiteral("broadcastRowText"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  layout->addWidget(text);
  // The inner row is recorded even when a slidable wraps it, so rows() returns the same kind of
  // widget with and without slide actions.
  _rows.push_back(row);
  if (!_options.withSlideActions) return row;
  VersatileSlideableAction remove;
  remove.icon = QStringLiteral("delete");
  remove.label = l10n::S::current()->delete_();
  remove.backgroundColor = QColor::fromRgba(kBroadcastDeleteRed);
  remove.foregroundColor = Qt::white;
  remove.onPressed = [self, list] {
    // The handler cannot wait for a coroutine, so the question and the deletion run detached. The
    // captured list pointer keeps the list alive meanwhile.
    if (self) runDetached(self->_askDeleteBroadcastList(list), QStringLiteral("deleteBcl"));
  };
  SlidablePane end;
  end.extentRatio = 0.25;
  end.motion = SlideMotion::drawer;
  end.actions << remove;
  auto* slidable = new SlidableRow(row, std::nullopt, end, QStringLiteral("BCL"), _scope);
  slidable->setObjectName(QStringLiteral("broadcastListSlidable"));
  return slidable;
}

// Toggles by guid: with A and B selected, a tap on A leaves B, and a tap on C then gives B and C.
// The callback receives the selection after the change.
void BroadcastListWidget::_selectOne(std::shared_ptr<BroadcastList> list) {
  auto it = std::find_if(_selection.begin(), _selection.end(),
                         [&](const auto& selected) { return selected->guid() == list->guid(); });
  if (it != _selection.end()) {
    _selection.erase(it);
  } else {
    _selection.push_back(list);
  }
  QPointer<BroadcastListWidget> self = this;
  if (_options.onSelected) _options.onSelected(QPointer<QWidget>(this), _selection);
  // The callback may have destroyed this view, so no member may be touched before this check.
  // Closing the route can do the same, hence the second check before the redraw.
  if (!self) return;
  // A single choice is final: this view's own route closes, whatever opened above it.
  if (!_options.multiselect) {
    if (Navigator* navigator = Navigator::root()) navigator->removeRouteOf(this);
  }
  if (self) redraw();
}

QCoro::Task<> BroadcastListWidget::_askDeleteBroadcastList(std::shared_ptr<BroadcastList> list) {
  QPointer<BroadcastListWidget> self = this;
  // The coroutine holds its own reference to the data object, so a confirmed deletion goes through
  // even if the view is destroyed while the dialog is open.
  std::shared_ptr<BroadcastListData> data = _data;
  const auto s = l10n::S::current();
  // Shared between the dialog's callback and this coroutine. It starts as false, so a dialog that
  // ends without reporting a button deletes nothing.
  auto pressed = std::make_shared<bool>(false);
  AlertOptions options;
  options.alternateButtonTitle = s->delete_();
  auto asking = showAlertDialog(
      s->cancel(), s->deleteBroadcastListMessage(),
      [pressed](AlertDialogButton button) {
        *pressed = button == AlertDialogButton::alternateButton;
      },
      s->deleteBroadcastListTitle(), options);
  co_await std::move(asking);
  if (!*pressed) co_return;
  auto deleting = data->deleteBcl(list);
  co_await std::move(deleting);
  if (self) self->redraw();
}

QWidget* PickerBroadcastLists::broadcastListPage(
    bool multiselect, std::optional<std::vector<std::shared_ptr<BroadcastList>>> preselected,
    std::function<void(std::vector<std::shared_ptr<BroadcastList>>)> onSelected) {
  BroadcastListOptions options;
  options.embedded = true;
  options.withSlideActions = false;
  options.multiselect = multiselect;
  options.preselected = std::move(preselected);
  // The picker's callback takes only the lists, so the view's pointer is dropped here. An empty
  // callback is allowed and ignored.
  options.onSelected = [onSelected](QPointer<QWidget>,
                                    std::vector<std::shared_ptr<BroadcastList>> lists) {
    if (onSelected) onSelected(std::move(lists));
  };
  return new BroadcastListWidget(std::move(options));
}

}  // namespace mervo
