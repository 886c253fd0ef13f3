// The idea form page: new idea, draft or published idea, with its fields, the optional section,
// the photo grid and the bottom buttons. All rules live in AddIdeaPresenter.
#pragma once

#include "model/trellan/idea.h"
#include "ui/trellan/trellan_form_page.h"

#include <QPointer>

#include <optional>

namespace mervo::trellan {

class AddIdeaPresenter;
class ButtonSpinner;
class SafeDropdownFormField;
class TrellanPhotoGrid;

class AddIdeaWidget : public TrellanFormPage {
  Q_OBJECT

 public:
  AddIdeaWidget(std::optional<qint64> trellanId, IdeaPtr idea, QWidget* parent = nullptr);

  AddIdeaPresenter* presenter() const { return _presenter; }
  QWidget* deleteButton() const { return _delete; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* uploadButton() const { return _upload; }
  SafeDropdownFormField* trellanField() const { return _trellanField; }
  TrellanPhotoGrid* photoGrid() const { return _grid; }
  // The circle of the busy button ("Hochladen", or the save button when published).
  ButtonSpinner* busySpinner() const { return _busy; }

 protected:
  void buildFields(QVBoxLayout* column) override;

 private:
  AddIdeaWidget(AddIdeaPresenter* presenter, QWidget* parent);
  void draw();

  AddIdeaPresenter* _presenter;
  QPointer<QWidget> _delete;
  SafeDropdownFormField* _trellanField = nullptr;
  TrellanPhotoGrid* _grid = nullptr;
  QWidget* _gridHolder = nullptr;
  QPushButton* _save = nullptr;
  QPushButton* _upload = nullptr;
  ButtonSpinner* _busy = nullptr;
  QStringList _gridKeys;
};

}  // namespace mervo::trellan
