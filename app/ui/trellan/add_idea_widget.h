// The idea form page: new idea, draft or published idea, with its fields, the optional section,
// the photo grid and the bottom buttons. All rules live in AddIdeaPresenter.
#pragma once

#include "model/trellan/idea.h"
#include "ui/widgets/back_guard.h"
#include "ui/widgets/editable_field_widget.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace mervo::trellan {

class AddIdeaPresenter;
class SafeDropdownFormField;
class TrellanPhotoGrid;

class AddIdeaWidget : public QWidget, public BackGuard {
  Q_OBJECT

 public:
  AddIdeaWidget(std::optional<qint64> trellanId, IdeaPtr idea, QWidget* parent = nullptr);

  AddIdeaPresenter* presenter() const { return _presenter; }
  QLabel* titleLabel() const { return _title; }
  QWidget* deleteButton() const { return _delete; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* uploadButton() const { return _upload; }
  SafeDropdownFormField* trellanField() const { return _trellanField; }
  QWidget* optionalSection() const { return _optionalBody; }
  bool optionalSectionOpen() const { return _optionalOpen; }
  void setOptionalSectionOpen(bool open);
  TrellanPhotoGrid* photoGrid() const { return _grid; }
  QLabel* loadErrorLabel() const { return _loadError; }
  // The field messages shown now, by field name ("title", "description", "effectivity", ...).
  QString fieldError(const QString& field) const;
  // A changed form refuses the back action and asks before it goes.
  bool allowBack() override;

 private:
  void draw();
  void buildForm();
  QLineEdit* lineField(const QString& label, TextEditingController* controller, const QString& name,
                       QVBoxLayout* column);

  AddIdeaPresenter* _presenter;
  QLabel* _title;
  QPointer<QWidget> _delete;
  QStackedLayout* _stack;
  QWidget* _progress;
  QWidget* _formHost;
  QVBoxLayout* _formColumn = nullptr;
  QWidget* _form = nullptr;
  QLabel* _loadError = nullptr;
  QWidget* _banner = nullptr;
  SafeDropdownFormField* _trellanField = nullptr;
  QWidget* _optionalBody = nullptr;
  bool _optionalOpen = false;
  TrellanPhotoGrid* _grid = nullptr;
  QWidget* _gridHolder = nullptr;
  QPushButton* _save = nullptr;
  QPushButton* _upload = nullptr;
  std::map<QString, QLabel*> _errors;
  bool _formBuilt = false;
  QStringList _gridKeys;
};

}  // namespace mervo::trellan
