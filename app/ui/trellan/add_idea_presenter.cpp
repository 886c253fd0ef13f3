/*
 * Holds an idea form's inputs and carries them from loading through checks to the database or the
 * server. The constructor copies an existing idea into the inputs and takes a snapshot; start()
 * then fetches the selectable lists. A save, publish or update first goes through passesChecks(),
 * then a static coroutine builds an Idea from the inputs and awaits the store or service. These
 * coroutines hold the presenter by QPointer, since the page can close while they wait, and look at
 * it again after an await before touching it. The snapshot decides both whether the form counts as
 * changed and which photo files are dropped on leaving.
 */
#include "ui/trellan/add_idea_presenter.h"

#include "database/providers/trellan_db_provider.h"
#include "functions/async.h"
#include "functions/file_functions.h"
#include "functions/guid_functions.h"
#include "model/trellan/trellan_errors.h"
#include "ui/trellan/idea_details_presenter.h"
#include "ui/trellan/idea_details_widget.h"
#include "ui/trellan/modal_loading_overlay.h"
#include "ui/trellan/trellan_camera_capture_sheet.h"
#include "ui/trellan/trellan_form_utils.h"
#include "ui/trellan/trellan_list_notifiers.h"
#include "ui/widgets/alert_dialog.h"
#include "ui/widgets/navigator.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>

namespace mervo::trellan {

namespace {
// Drops the order of the ids, so that _isDirty() sees no change when 3 and 5 were ticked in the
// other order.
QSet<qint64> asSet(const IdSet& ids) {
  return QSet<qint64>(ids.begin(), ids.end());
}

// An id that occurs again is skipped: 7, 3, 7 gives 7 and 3.
IdSet fromIds(const std::vector<qint64>& ids) {
  IdSet out;
  for (qint64 id : ids) {
    if (!out.contains(id)) out << id;
  }
  return out;
}

// Blank text and text that is not a whole number both give nullopt: " 4 " gives 4, "4.5" gives
// nothing. The range is not looked at here; _validateScale() does that.
std::optional<qint64> scaleValue(const QString& text) {
  bool ok = false;
  const qint64 value = text.trimmed().toLongLong(&ok);
  if (text.trimmed().isEmpty() || !ok) return std::nullopt;
  return value;
}

// Gives the built idea's lists an order that does not depend on the order of ticking: 9, 2, 5
// becomes 2, 5, 9.
std::vector<qint64> ascending(const IdSet& ids) {
  std::vector<qint64> sorted(ids.begin(), ids.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// Keeps the order in which the IdSet is iterated. The assigned users go to the service in this
// form, as an argument beside the idea.
std::vector<qint64> inSetOrder(const IdSet& ids) {
  return std::vector<qint64>(ids.begin(), ids.end());
}
struct IdeaFormChoices {
  TrellanReferenceData reference;
  SharedList<Trellan> trellans;
  std::vector<UserProfileSummary> users;
};

// Touches no presenter, so it can run on after the form has closed. The services are locals of the
// coroutine and therefore live until the last answer is in. If one request throws, the exception
// leaves through its co_await and no partly filled choices are returned.
QCoro::Task<IdeaFormChoices> fetchIdeaFormChoices() {
  TrellanService referenceService;
  TrellanService trellanService;
  TrellanService userService;
  auto referenceLoad = referenceService.loadReferenceData();
  auto trellanLoad = trellanService.loadTrellans(true);
  auto userLoad = userService.loadCompanyUserProfiles();
  // The three requests run together; each is awaited in turn.
  IdeaFormChoices choices;
  choices.reference = co_await std::move(referenceLoad);
  choices.trellans = co_await std::move(trellanLoad);
  choices.users = co_await std::move(userLoad);
  co_return choices;
}
}  // namespace

// Both branches end in _captureInitialState(), so a form that has just been opened is not dirty,
// whatever it was filled with.
AddIdeaPresenter::AddIdeaPresenter(std::optional<qint64> trellanId, IdeaPtr idea, QObject* parent)
    : TrellanFormPresenter(parent), _idea(std::move(idea)) {
  // The id passed in wins over the idea's own: with 9 passed and 4 in the idea, the form starts on
  // 9.
  _trellanId = trellanId ? trellanId : (_idea ? _idea->trellan : std::nullopt);
  _snapshot.trellanId = _trellanId;
  if (_idea) {
    _prefillFromExisting();
  } else {
    _captureInitialState();
  }
}

// The constructor only fills the inputs; the lists to choose from are not requested before this
// call.
void AddIdeaPresenter::start() {
  _loadReferenceData();
}

// Every state other than local_ counts as published, so a newly added state would land there too.
AddIdeaMode AddIdeaPresenter::mode() const {
  if (!_idea) return AddIdeaMode::newIdea;
  return _idea->ideaState == IdeaState::local_ ? AddIdeaMode::draft : AddIdeaMode::published;
}

QString AddIdeaPresenter::pageTitle() const {
  return _idea ? QStringLiteral("Idee bearbeiten") : QStringLiteral("Neue Idee");
}

QString AddIdeaPresenter::trellanLabel() const {
  return _isPublished() ? QStringLiteral("Trellan") : QStringLiteral("Trellan (optional)");
}

// The invalid QVariant stands for "no trellan"; the widget's handler turns it back into nullopt. A
// published idea is not offered that entry.
std::vector<std::pair<QVariant, QString>> AddIdeaPresenter::trellanEntries() const {
  std::vector<std::pair<QVariant, QString>> entries;
  if (!_isPublished()) entries.emplace_back(QVariant(), QStringLiteral("Keine Auswahl"));
  for (const _IdTitle& option : _trellanOptions) entries.emplace_back(option.id, option.title);
  return entries;
}

// canUpload() depends on this value, so the upload button has to be drawn again along with the
// field.
void AddIdeaPresenter::setTrellanId(std::optional<qint64> id) {
  _trellanId = id;
  rebuild();
}

void AddIdeaPresenter::setStatus(IdeaStatus status) {
  _status = status;
  rebuild();
}

// Copies the idea into the inputs. Optional numbers become empty text when missing, which the
// checks and scaleValue() read as "not given".
void AddIdeaPresenter::_prefillFromExisting() {
  const Idea& idea = *_idea;
  _titleController.setText(idea.title);
  _descriptionController.setText(idea.description);
  _scopeController.setText(idea.scope);
  _budgetController.setText(idea.budget ? idea.budget->toText() : QString());
  _effectivityController.setText(idea.scaleEffectivity ? QString::number(*idea.scaleEffectivity)
                                                       : QString());
  _doabilityController.setText(idea.scaleDoability ? QString::number(*idea.scaleDoability)
                                                   : QString());
  _status = idea.status;
  _userIds = fromIds(idea.userProfileIds());
  _existingImages = idea.images;
  _localPhotoPaths = idea.localPhotoPaths;
  _potentialEffectIds = fromIds(idea.potentialEffectIds());
  _barrierIds = fromIds(idea.barrierIds());
  _supporterIds = fromIds(idea.supporterIds());
  _methodIds = fromIds(idea.methodIds());
  // Custom texts are kept by id, apart from the set of ticked ids; _buildIdeaFromForm() joins the
  // two again. An entry without an id has no key and is passed over.
  for (const Barrier& barrier : idea.barriers) {
    if (barrier.id) _barrierDescriptions[*barrier.id] = barrier.description;
  }
  for (const Supporter& supporter : idea.supporters) {
    if (supporter.id) _supporterDescriptions[*supporter.id] = supporter.description;
  }
  for (const PotentialEffect& effect : idea.potentialEffects) {
    if (!effect.id) continue;
    _potentialEffectDescriptions[*effect.id] = effect.description;
    if (effect.rating) _potentialEffectRatings[*effect.id] = static_cast<int>(*effect.rating);
  }
  // Has to stay the last step: an input filled after the snapshot would count as a change by the
  // user.
  _captureInitialState();
}

// The snapshot and the dirty check both compare this list position by position. A text input added
// to the form must be added here as well, or edits to it go unnoticed.
QStringList AddIdeaPresenter::texts() const {
  return {_titleController.text(), _descriptionController.text(), _budgetController.text(),
          _scopeController.text(), _effectivityController.text(), _doabilityController.text()};
}

// As with texts(), the position tells the sets apart, so the order has to be the same for the
// snapshot and the comparison; using this one method for both ensures it.
std::vector<QSet<qint64>> AddIdeaPresenter::idSets() const {
  return {asSet(_potentialEffectIds), asSet(_methodIds), asSet(_barrierIds), asSet(_supporterIds),
          asSet(_userIds)};
}

// Makes the present inputs the unchanged state. The photos recorded here are also the ones that
// _deleteRecentlyCapturedPhotos() spares.
void AddIdeaPresenter::_captureInitialState() {
  _snapshot.texts = texts();
  _snapshot.status = _status;
  _snapshot.trellanId = _trellanId;
  _snapshot.photos = QSet<QString>(_localPhotoPaths.begin(), _localPhotoPaths.end());
  _snapshot.ids = idSets();
}

// Texts are compared as typed, without trimming, so an added trailing space is a change. Photos
// are compared as a set: one more or one fewer counts, their order does not.
bool AddIdeaPresenter::_isDirty() const {
  if (texts() != _snapshot.texts) return true;
  if (QSet<QString>(_localPhotoPaths.begin(), _localPhotoPaths.end()) != _snapshot.photos) {
    return true;
  }
  if (_trellanId != _snapshot.trellanId) return true;
  if (idSets() != _snapshot.ids) return true;
  return _status != _snapshot.status;
}

// False for a new idea as well, because there is no _idea yet.
bool AddIdeaPresenter::_isPublished() const {
  return _idea && _idea->ideaState != IdeaState::local_;
}

// Fetching and storing are kept apart: the fetch collects the lists without the presenter, and the
// callback hands them to takeChoices() once they are there. The callback holds a QPointer, which
// does not keep the presenter alive.
void AddIdeaPresenter::_loadReferenceData() {
  beginLoading();
  QPointer<AddIdeaPresenter> self(this);
  auto fetch = fetchIdeaFormChoices();
  std::function<void(const IdeaFormChoices&)> take = [self](const IdeaFormChoices& choices) {
    self->takeChoices(choices.reference, choices.trellans, choices.users);
  };
  runDetached(loadChoices(QPointer<TrellanFormPresenter>(this), std::move(fetch), std::move(take)),
              QStringLiteral("AddIdeaWidget._loadReferenceData"));
}

void AddIdeaPresenter::takeChoices(const TrellanReferenceData& reference,
                                   const SharedList<Trellan>& trellans,
                                   const std::vector<UserProfileSummary>& users) {
  _potentialEffects = reference.potentialEffects;
  _barriers = reference.barriers;
  _supporters = reference.supporters;
  _methods = reference.methods;
  _users = users;
  // Read before the default is set below, so the options are built for what the form really had
  // chosen.
  const std::optional<qint64> chosen = _trellanId;
  _trellanOptions = trellanOptionsFor(trellans, chosen);
  // The default programme never makes the form dirty.
  if (!chosen && trellans && !trellans->empty() && trellans->front() && trellans->front()->id) {
    // Form and snapshot move together: if nothing was chosen and the first loaded entry has id 12,
    // both become 12 and _isDirty() sees no difference.
    _trellanId = trellans->front()->id;
    _snapshot.trellanId = _trellanId;
  }
  // The message appears only if all four lists are empty; a single barrier is enough to suppress
  // it. Users and trellans play no part.
  if (reference.potentialEffects.empty() && reference.barriers.empty() &&
      reference.supporters.empty() && reference.methods.empty()) {
    _loadError = emptyReferenceDataText();
  }
}

// Blank passes because the scales are optional. " 3 " passes too, while "0", "6" and "abc" get the
// message.
std::optional<QString> AddIdeaPresenter::_validateScale(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  const std::optional<qint64> value = scaleValue(text);
  if (value && *value >= 1 && *value <= 5) return std::nullopt;
  return QStringLiteral("Wert 1–5");
}

// The attempt is marked first, so that the widget, which passes _submitAttempted along with each
// field's message, can show them. Stopping at the first failing field here loses nothing, as
// draw() works out every message again by itself.
bool AddIdeaPresenter::_validateForm() {
  markSubmitAttempted();
  return !titleError() && !descriptionError() && !_validateScale(_effectivityController.text()) &&
         !_validateScale(_doabilityController.text());
}

void AddIdeaPresenter::_showRequiredFieldsWarning() {
  snack(QStringLiteral("Bitte Pflichtfelder ausfüllen."));
}

// A blank budget is allowed. A bad one is reported by a snack and not at the field, which is why
// this check is separate from _validateForm().
bool AddIdeaPresenter::_validateBudget() {
  const QString text = _budgetController.text();
  if (text.trimmed().isEmpty() || tryParseBudget(text)) return true;
  snack(QStringLiteral("Budget ist ungültig"));
  return false;
}

// Builds without checking: a scale that cannot be read simply ends up empty. Callers run
// passesChecks() first. State and id come from the caller, since they differ between draft,
// publish and update.
Idea AddIdeaPresenter::_buildIdeaFromForm(IdeaState state, std::optional<qint64> id) const {
  Idea idea;
  idea.id = id;
  idea.title = _titleController.text().trimmed();
  idea.description = _descriptionController.text().trimmed();
  idea.scope = _scopeController.text().trimmed();
  idea.status = _status;
  idea.ideaState = state;
  idea.budget = tryParseBudget(_budgetController.text());
  idea.scaleEffectivity = scaleValue(_effectivityController.text());
  idea.scaleDoability = scaleValue(_doabilityController.text());
  idea.trellan = _trellanId;
  // The ticked ids decide what goes in, the maps only add to it. With texts stored for 3 and 8 but
  // only 8 ticked, one effect with id 8 results. find() is used since operator[] would insert,
  // which a const method cannot do.
  for (qint64 effectId : ascending(_potentialEffectIds)) {
    PotentialEffect effect;
    effect.id = effectId;
    auto description = _potentialEffectDescriptions.find(effectId);
    if (description != _potentialEffectDescriptions.end()) effect.description = description->second;
    auto rating = _potentialEffectRatings.find(effectId);
    if (rating != _potentialEffectRatings.end()) effect.rating = rating->second;
    idea.potentialEffects.push_back(effect);
  }
  for (qint64 barrierId : ascending(_barrierIds)) {
    Barrier barrier;
    barrier.id = barrierId;
    auto description = _barrierDescriptions.find(barrierId);
    if (description != _barrierDescriptions.end()) barrier.description = description->second;
    idea.barriers.push_back(barrier);
  }
  for (qint64 supporterId : ascending(_supporterIds)) {
    Supporter supporter;
    supporter.id = supporterId;
    auto description = _supporterDescriptions.find(supporterId);
    if (description != _supporterDescriptions.end()) supporter.description = description->second;
    idea.supporters.push_back(supporter);
  }
  for (qint64 methodId : ascending(_methodIds)) {
    Method method;
    method.id = methodId;
    idea.methods.push_back(method);
  }
  idea.images = _existingImages;
  idea.localPhotoPaths = _localPhotoPaths;
  // An idea that already has a guid keeps it, so a draft saved again goes under the same guid, and
  // the clean-up after publishing can find its row. Otherwise a new one is made.
  idea.localGuid =
      _idea && !_idea->localGuid.isEmpty() ? _idea->localGuid : ovNewGuid(GuidType::temp);
  return idea;
}

// Returns silently while a request or the loading runs; that also stops a second click. The budget
// is checked only after the fields pass, so the user gets one snack at a time.
bool AddIdeaPresenter::passesChecks() {
  if (_saving || _loading) return false;
  if (!_validateForm()) {
    _showRequiredFieldsWarning();
    return false;
  }
  return _validateBudget();
}

// ---- saving a draft

void AddIdeaPresenter::_saveLocally() {
  if (!passesChecks()) return;
  runDetached(runSaveLocally(QPointer<AddIdeaPresenter>(this)),
              QStringLiteral("AddIdeaWidget._saveLocally"));
}

// A QCoro task runs at once up to its first suspension, so `self` is still valid when the idea is
// built. After the co_await it may be null and is checked again. The draft lives in the coroutine
// and needs no presenter.
QCoro::Task<> AddIdeaPresenter::runSaveLocally(QPointer<AddIdeaPresenter> self) {
  const Idea draft = self->_buildIdeaFromForm(IdeaState::local_, std::nullopt);
  auto save = TrellanDbProvider::instance().saveIdea(draft);
  const bool saved = co_await std::move(save);
  if (!self) co_return;
  // On failure the page stays open with its inputs, and the user can try again.
  if (!saved) {
    self->snack(QStringLiteral("Fehler beim Speichern"));
    co_return;
  }
  self->snack(QStringLiteral("Idee lokal gespeichert"));
  self->closePage(QVariant::fromValue(std::make_shared<const Idea>(draft)));
}

// ---- publishing

void AddIdeaPresenter::_publishIdea() {
  if (!passesChecks()) return;
  // Set before the coroutine starts, so that passesChecks() refuses any further action from here
  // on. runPublish() clears it on each path on which the presenter still exists.
  _saving = true;
  rebuild();
  runDetached(runPublish(QPointer<AddIdeaPresenter>(this)),
              QStringLiteral("AddIdeaWidget._publishIdea"));
}

// Static and with parameters by value, so it can finish after the form is gone. An empty guid
// means there is no draft row to remove, and only the files go.
QCoro::Task<> AddIdeaPresenter::_cleanUpLocal(QStringList photos, QString localGuid) {
  for (const QString& path : photos) ovSafeDeleteFileSync(path);
  if (localGuid.isEmpty()) co_return;
  auto remove = TrellanDbProvider::instance().deleteIdea(localGuid);
  co_await std::move(remove);
}

// Everything needed from the form is copied before the first await. The outer try covers the
// creation: if that throws, the form stays open. The inner one covers the photos alone, because by
// then the idea exists on the server and must not be reported as failed.
QCoro::Task<> AddIdeaPresenter::runPublish(QPointer<AddIdeaPresenter> self) {
  const Idea built = self->_buildIdeaFromForm(IdeaState::intern, std::nullopt);
  const std::vector<qint64> users = inSetOrder(self->_userIds);
  const QStringList photos = self->_localPhotoPaths;
  try {
    TrellanService service;
    auto create = service.createIdea(built, users);
    const IdeaPtr created = co_await std::move(create);
    // The images from the creation answer stand in unless the upload and the reload after it both
    // succeed.
    std::vector<IdeaImage> images = created->images;
    if (!photos.isEmpty()) {
      try {
        // Without an id the photos could not be attached: say so instead of losing them quietly.
        if (!created->id) throw StateError(QStringLiteral("created idea has no id"));
        TrellanService uploader;
        auto upload = uploader.uploadIdeaImages(*created->id, photos);
        co_await std::move(upload);
        TrellanService reader;
        auto reload = reader.loadIdeaImages(*created->id);
        images = co_await std::move(reload);
      } catch (...) {
        if (self) {
          self->snack(QStringLiteral("Idee veröffentlicht, aber Fotos konnten nicht hochgeladen "
                                     "werden: ") +
                      failureText(std::current_exception()));
        }
      }
    }
    auto cleanUp = _cleanUpLocal(photos, built.localGuid);
    co_await std::move(cleanUp);
    // Cleared before the page closes and the lists are notified, so that whoever reloads in
    // response does not get the cached state from before the publishing.
    TrellanService::clearCaches();
    IdeaChanges changes;
    changes.ideaState = IdeaState::intern;
    changes.images = images;
    // The copy handed to the page below must no longer point to local files or to the draft's
    // guid.
    changes.localPhotoPaths = QStringList();
    changes.localGuid = QString();
    const IdeaPtr result = std::make_shared<const Idea>(created->copyWith(changes));
    if (self) {
      self->_saving = false;
      self->snack(QStringLiteral("Idee veröffentlicht"));
      // The details screen below takes the published idea before the lists hear of the change:
      // else the home page sees its draft gone from the store and empties the details column.
      self->closePage(QVariant::fromValue(result));
    }
    // Outside the check on `self`: the idea is on the server even if the form has closed
    // meanwhile, and the lists have to hear of it.
    IdeaListNotifier::instance().notify();
    co_return;
  } catch (...) {
    if (self) {
      self->snack(QStringLiteral("Fehler beim Veröffentlichen: ") +
                  failureText(std::current_exception()));
    }
  }
  if (!self) co_return;
  // Reached only after a failure; releases the buttons for another attempt.
  self->_saving = false;
  self->rebuild();
}

// ---- updating a published idea

void AddIdeaPresenter::_updateRemote() {
  if (!passesChecks()) return;
  _saving = true;
  rebuild();
  runDetached(runUpdate(QPointer<AddIdeaPresenter>(this)),
              QStringLiteral("AddIdeaWidget._updateRemote"));
}

// Updates in two independent steps, metadata and then photos, so that a failure of the first does
// not hold up the second. State and id are taken from the idea being edited, not set anew as in
// runPublish().
QCoro::Task<> AddIdeaPresenter::runUpdate(QPointer<AddIdeaPresenter> self) {
  const IdeaState state = self->_idea ? self->_idea->ideaState : IdeaState::intern;
  const std::optional<qint64> pageId = self->_idea ? self->_idea->id : std::nullopt;
  const Idea built = self->_buildIdeaFromForm(state, pageId);
  const std::vector<qint64> users = inSetOrder(self->_userIds);
  const QStringList photos = self->_localPhotoPaths;
  // Declared outside the try because the photo step, the fallback and the final message all depend
  // on how the update went.
  IdeaPtr updated;
  bool updateWorked = false;
  try {
    TrellanService service;
    auto update = service.updateIdea(built, users);
    updated = co_await std::move(update);
    updateWorked = true;
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Idea metadata update failed (non-fatal): ") +
                              failureText(std::current_exception());
  }
  try {
    // Prefers the id from the server's answer; without an answer or an id in it, the page's own id
    // is used.
    const std::optional<qint64> id = updated && updated->id ? updated->id : built.id;
    bool uploaded = false;
    if (id && !photos.isEmpty()) {
      try {
        TrellanService uploader;
        auto upload = uploader.uploadIdeaImages(*id, photos);
        co_await std::move(upload);
        uploaded = true;
      } catch (...) {
        if (self) {
          self->snack(QStringLiteral("Fotos konnten nicht hochgeladen werden: ") +
                      failureText(std::current_exception()));
        }
      }
    }
    for (const QString& path : photos) ovSafeDeleteFileSync(path);
    TrellanService::clearCaches();
    IdeaPtr result;
    // Read again so that the page below receives the server's state including new photos. A
    // failing reload is not reported, since the fallback below still supplies a result.
    if (id) {
      try {
        TrellanService reader;
        auto reload = reader.loadIdeaById(*id);
        result = co_await std::move(reload);
      } catch (...) {
        result.reset();
      }
    }
    // Next best is the answer to the update, and last the idea built from the form. The id is put
    // in again because either may differ from the one chosen above.
    if (!result) {
      Idea fallback = updated ? *updated : built;
      fallback.id = id;
      result = std::make_shared<const Idea>(fallback);
    }
    IdeaListNotifier::instance().notify();
    if (!self) co_return;
    self->_saving = false;
    // The metadata decide the message first. "Photos uploaded" is used only if the metadata failed
    // and the upload worked; a failed upload has already shown its own snack.
    if (updateWorked) {
      self->snack(QStringLiteral("Idee aktualisiert"));
    } else if (uploaded) {
      self->snack(
          QStringLiteral("Fotos hochgeladen (Metadaten konnten nicht aktualisiert werden)"));
    } else {
      self->snack(QStringLiteral("Aktualisierung fehlgeschlagen"));
    }
    self->closePage(QVariant::fromValue(result));
    co_return;
  } catch (...) {
    if (self) {
      self->snack(QStringLiteral("Fehler beim Aktualisieren: ") +
                  failureText(std::current_exception()));
    }
  }
  if (!self) co_return;
  self->_saving = false;
  self->rebuild();
}

// ---- photos

void AddIdeaPresenter::_openCameraSheet() {
  runDetached(runCamera(QPointer<AddIdeaPresenter>(this)),
              QStringLiteral("AddIdeaWidget._openCameraSheet"));
}

QCoro::Task<> AddIdeaPresenter::runCamera(QPointer<AddIdeaPresenter> self) {
  auto sheet = showCameraCaptureSheet();
  const std::optional<QString> picture = co_await std::move(sheet);
  // Without a picture there is nothing to store, and without a presenter no list to put it in.
  if (!self || !picture) co_return;
  auto handle = self->_handleCapturedPhoto(*picture);
  co_await std::move(handle);
}

// A member coroutine, so `this` may be gone after the await. It therefore makes its own QPointer
// and uses only that afterwards.
QCoro::Task<> AddIdeaPresenter::_handleCapturedPhoto(QString path) {
  QPointer<AddIdeaPresenter> self(this);
  auto store = _storeCapturedPhoto(path);
  const std::optional<QString> stored = co_await std::move(store);
  if (!self) co_return;
  if (stored && !stored->trimmed().isEmpty()) {
    // Put in front to keep the newest-first order of the list.
    self->_localPhotoPaths.prepend(*stored);
    self->rebuild();
    co_return;
  }
  self->snack(QStringLiteral("Foto konnte nicht gespeichert werden."));
}

// Moves a picture into the cache directory under a new unique name, keeping its extension:
// "shot.png" becomes "<uuid>.png", a name without one gets ".jpg". Without a cache directory the
// picture stays where it is and its own path is returned. If copying fails the result is nullopt
// and the source is left alone.
QCoro::Task<std::optional<QString>> AddIdeaPresenter::_storeCapturedPhoto(QString path) {
  if (path.trimmed().isEmpty()) co_return std::nullopt;
  const std::optional<QString> cache = ovGetCacheDirectory();
  if (!cache || cache->trimmed().isEmpty()) co_return path;
  QString extension = ovFileExtension(path);
  if (extension.isEmpty()) extension = QStringLiteral(".jpg");
  const QString target =
      QDir(*cache).filePath(ovUuidFromGuid(ovNewGuid(GuidType::temp)) + extension);
  auto copy = ovCopyFile(path, target);
  const bool copied = co_await std::move(copy);
  if (!copied) co_return std::nullopt;
  // Were both paths the same file, deleting the source would delete the stored photo.
  if (QFileInfo(path).absoluteFilePath() != QFileInfo(target).absoluteFilePath()) {
    ovSafeDeleteFileSync(path);
  }
  co_return target;
}

void AddIdeaPresenter::_deleteLocalPhoto(int position, const QString& path) {
  // The position comes from the grid and may be out of step with the list, so it is used only if
  // the path there matches. Otherwise the path is searched for, and if it is not found neither
  // list nor file is touched.
  if (position >= 0 && position < _localPhotoPaths.size() && _localPhotoPaths[position] == path) {
    _localPhotoPaths.removeAt(position);
  } else {
    const auto index = _localPhotoPaths.indexOf(path);
    if (index < 0) return;
    _localPhotoPaths.removeAt(index);
  }
  // The form lets go of the photo before its file is deleted, so it is not redrawn with a path
  // that leads nowhere.
  rebuild();
  ovSafeDeleteFileSync(path);
}

void AddIdeaPresenter::_deleteExistingImage(int position) {
  if (position < 0 || position >= static_cast<int>(_existingImages.size())) return;
  // A copy, because the erase below would invalidate a reference and the image's id is needed
  // after it.
  const IdeaImage image = _existingImages[static_cast<std::size_t>(position)];
  _existingImages.erase(_existingImages.begin() + position);
  rebuild();
  // A request needs both ids. It is counted here and counted down in runDeleteImage().
  if (_idea && _idea->id && image.id) {
    ++_pendingDeletions;
    runDetached(runDeleteImage(QPointer<AddIdeaPresenter>(this), *_idea->id, *image.id),
                QStringLiteral("AddIdeaWidget._deleteExistingImage"));
  }
}

QCoro::Task<> AddIdeaPresenter::runDeleteImage(QPointer<AddIdeaPresenter> self, qint64 ideaId,
                                               qint64 imageId) {
  try {
    TrellanService service;
    auto remove = service.deleteIdeaImage(ideaId, imageId);
    co_await std::move(remove);
  } catch (...) {
    if (self) {
      self->snack(QStringLiteral("Bild konnte nicht gelöscht werden: ") +
                  failureText(std::current_exception()));
    }
  }
  // Placed after the catch so that the count goes down whether the request succeeded or failed.
  if (self) --self->_pendingDeletions;
}

// Server images come first, then local photos. removePhotoAt() depends on this order.
std::vector<PhotoEntry> AddIdeaPresenter::gridPhotos() const {
  std::vector<PhotoEntry> photos;
  TrellanService service;
  for (const IdeaImage& image : _existingImages) {
    photos.push_back(PhotoEntry::network(service.normalizeImageUrl(image.image)));
  }
  for (const QString& path : _localPhotoPaths) photos.push_back(PhotoEntry::local(path));
  return photos;
}

void AddIdeaPresenter::removePhotoAt(int position, const PhotoEntry& entry) {
  const int existing = static_cast<int>(_existingImages.size());
  if (position < existing) {
    _deleteExistingImage(position);
    return;
  }
  // Positions after the server images belong to the local list: with 3 server images, position 4
  // is local photo 1.
  _deleteLocalPhoto(position - existing, entry.url.value_or(entry.path.value_or(QString())));
}

// ---- deleting the draft

void AddIdeaPresenter::_deleteLocalIdea() {
  runDetached(runDeleteIdea(QPointer<AddIdeaPresenter>(this)),
              QStringLiteral("AddIdeaWidget._deleteLocalIdea"));
}

// `confirmed` is a local of the coroutine, which is suspended and not finished while the dialog is
// open, so the callback can write to it by reference. Dismissing the dialog without a button
// leaves it false.
QCoro::Task<> AddIdeaPresenter::runDeleteIdea(QPointer<AddIdeaPresenter> self) {
  bool confirmed = false;
  AlertOptions options;
  options.alternateButtonTitle = QStringLiteral("Abbrechen");
  options.destructiveButton = AlertDialogButton::defaultButton;
  options.barrierDismissible = true;
  auto dialog = showAlertDialog(
      QStringLiteral("Löschen"), QStringLiteral("Der lokale Entwurf wird unwiderruflich gelöscht."),
      [&confirmed](AlertDialogButton button) {
        confirmed = button == AlertDialogButton::defaultButton;
      },
      QStringLiteral("Idee löschen?"), options);
  co_await std::move(dialog);
  if (!confirmed || !self) co_return;
  // Copied now, because it is needed after the awaits, when `self` may be null.
  const QString guid = self->_idea ? self->_idea->localGuid : QString();
  auto cleanUp = _cleanUpLocal(self->_localPhotoPaths, guid);
  co_await std::move(cleanUp);
  // Sent even if the form has closed in the meantime, as the draft is gone either way.
  IdeaListNotifier::instance().notify();
  if (!self) co_return;
  self->closePage(QVariant());
  // In one column the draft's own details page lies below the form: it goes too.
  Navigator* navigator = Navigator::root();
  auto* details =
      navigator ? qobject_cast<IdeaDetailsWidget*>(navigator->currentWidget()) : nullptr;
  // Compared by guid, so that only this draft's details page is popped and another idea's page
  // stays.
  if (details && details->presenter()->idea()->localGuid == guid) navigator->pop();
}

// ---- leaving

void AddIdeaPresenter::_deleteRecentlyCapturedPhotos() {
  // Photos from the snapshot belong to the idea as it was opened. If it came with a.jpg and b.jpg
  // was then taken, only b.jpg is deleted.
  for (const QString& path : _localPhotoPaths) {
    if (!_snapshot.photos.contains(path)) ovSafeDeleteFileSync(path);
  }
}

}  // namespace mervo::trellan
