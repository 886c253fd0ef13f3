// The idea form's rules: its three modes, the inputs with their snapshot, the checks, the idea
// built from the inputs, and the actions (draft save, publish, update, photos, draft deletion).
// The form widget only draws this state and forwards the user's input.
#pragma once

#include "model/trellan/idea.h"
#include "ui/trellan/trellan_form_presenter.h"
#include "ui/trellan/trellan_multi_select_form_field.h"
#include "ui/trellan/trellan_photo_grid.h"
#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class QWidget;

namespace mervo::trellan {

enum class AddIdeaMode { newIdea, draft, published };

class AddIdeaPresenter : public TrellanFormPresenter {
  Q_OBJECT

 public:
  AddIdeaPresenter(std::optional<qint64> trellanId, IdeaPtr idea, QObject* parent = nullptr);

  void start();

  AddIdeaMode mode() const;
  QString pageTitle() const;
  QString trellanLabel() const;
  // "Keine Auswahl" (null) first except in published mode, then the options.
  std::vector<std::pair<QVariant, QString>> trellanEntries() const;
  bool canUpload() const { return !_saving && _trellanId.has_value(); }

  TextEditingController _budgetController;
  TextEditingController _scopeController;
  TextEditingController _effectivityController;
  TextEditingController _doabilityController;

  QStringList _localPhotoPaths;  // newest first
  std::vector<IdeaImage> _existingImages;
  std::vector<PotentialEffect> _potentialEffects;
  std::vector<Barrier> _barriers;
  std::vector<Supporter> _supporters;
  std::vector<Method> _methods;
  std::vector<UserProfileSummary> _users;
  std::vector<_IdTitle> _trellanOptions;
  std::optional<qint64> _trellanId;
  IdeaStatus _status = IdeaStatus::parked;
  IdSet _potentialEffectIds, _methodIds, _barrierIds, _supporterIds, _userIds;
  DescriptionMap _potentialEffectDescriptions, _barrierDescriptions, _supporterDescriptions;
  RatingMap _potentialEffectRatings;

  void setTrellanId(std::optional<qint64> id);
  void setStatus(IdeaStatus status);

  void _loadReferenceData() override;

  // Field messages; none when the field passes.
  static std::optional<QString> _validateScale(const QString& text);
  // Every field, those of the collapsed section too; sets `_submitAttempted`.
  bool _validateForm();
  bool _validateBudget();
  void _showRequiredFieldsWarning();
  Idea _buildIdeaFromForm(IdeaState state, std::optional<qint64> id) const;
  bool _isPublished() const;
  bool _isDirty() const override;
  void _captureInitialState();

  void _saveLocally();
  void _publishIdea();
  void _updateRemote();
  void _openCameraSheet();
  QCoro::Task<> _handleCapturedPhoto(QString path);
  static QCoro::Task<std::optional<QString>> _storeCapturedPhoto(QString path);
  void _deleteLocalPhoto(int position, const QString& path);
  void _deleteExistingImage(int position);
  void _deleteLocalIdea();
  // The grid's entries, and what a removal at `position` does.
  std::vector<PhotoEntry> gridPhotos() const;
  void removePhotoAt(int position, const PhotoEntry& entry);

  void _deleteRecentlyCapturedPhotos();

  bool publishing() const { return _saving; }
  // Server image deletions still waiting for their answer.
  int pendingImageDeletions() const { return _pendingDeletions; }

 private:
  // The loaded choices into the form.
  void takeChoices(const TrellanReferenceData& reference, const SharedList<Trellan>& trellans,
                   const std::vector<UserProfileSummary>& users);
  static QCoro::Task<> runSaveLocally(QPointer<AddIdeaPresenter> self);
  static QCoro::Task<> runPublish(QPointer<AddIdeaPresenter> self);
  static QCoro::Task<> runUpdate(QPointer<AddIdeaPresenter> self);
  static QCoro::Task<> runCamera(QPointer<AddIdeaPresenter> self);
  static QCoro::Task<> runDeleteImage(QPointer<AddIdeaPresenter> self, qint64 ideaId,
                                      qint64 imageId);
  static QCoro::Task<> runDeleteIdea(QPointer<AddIdeaPresenter> self);
  // Not while busy; the fields (with the warning) and the budget.
  bool passesChecks();
  // The photo files go, then the draft row.
  static QCoro::Task<> _cleanUpLocal(QStringList photos, QString localGuid);
  void _prefillFromExisting();
  // Leaving drops the photos taken since the snapshot.
  void beforeLeaving() override { _deleteRecentlyCapturedPhotos(); }

  struct Snapshot {
    QStringList texts;
    IdeaStatus status = IdeaStatus::parked;
    std::optional<qint64> trellanId;
    QSet<QString> photos;
    std::vector<QSet<qint64>> ids;
  };
  QStringList texts() const;
  std::vector<QSet<qint64>> idSets() const;

  IdeaPtr _idea;
  Snapshot _snapshot;
  int _pendingDeletions = 0;
};

}  // namespace mervo::trellan
