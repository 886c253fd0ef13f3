// The idea form page: new idea, draft or published idea, with its fields, the optional section,
// the photo grid and the bottom buttons. All rules live in AddIdeaPresenter.
#pragma once

#include "model/trellan/idea.h"
#include "ui/trellan/add_idea_presenter.h"
#include "ui/trellan/trellan_form_page.h"

#include <QPointer>

#include <optional>

namespace mervo::trellan {

class TrellanPhotoGrid;

class AddIdeaWidget : public TrellanFormPageOf<AddIdeaPresenter> {
  Q_OBJECT

 public:
  AddIdeaWidget(std::optional<qint64> trellanId, IdeaPtr idea, QWidget* parent = nullptr);

  QWidget* deleteButton() const { return _delete; }
  QPushButton* saveButton() const { return _save; }
  QPushButton* uploadButton() const { return _upload; }
  TrellanPhotoGrid* photoGrid() const { return _grid; }

 protected:
  void buildFields(QVBoxLayout* column) override;

 private:
  void draw() override;

  QPointer<QWidget> _delete;
  TrellanPhotoGrid* _grid = nullptr;
  QWidget* _gridHolder = nullptr;
  QPushButton* _save = nullptr;
  QPushButton* _upload = nullptr;
  QStringList _gridKeys;
};

}  // namespace mervo::trellan
