// The frame of the module's form pages: an app bar with the back button and the title, a
// progress circle while the choices load, then the scrolling form (built at its first showing)
// with the load error banner and "Neu laden", and a row of buttons at the bottom. The fields'
// labels, inputs and messages are made here too, so both forms look alike.
#pragma once

#include "ui/kernel/frame_scheduler.h"
#include "ui/widgets/back_guard.h"
#include "ui/widgets/editable_field_widget.h"

#include <QLabel>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <map>
#include <optional>

class QHBoxLayout;
class QLabel;
class QMouseEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace mervo {
class IconView;
}

namespace mervo::trellan {

class ButtonSpinner;
class SafeDropdownFormField;
class TrellanFormPresenter;

class TrellanFormPage : public QWidget, public BackGuard {
  Q_OBJECT

 public:
  QLabel* titleLabel() const { return _title; }
  SafeDropdownFormField* trellanField() const { return _trellanField; }
  // The circle of the busy button.
  ButtonSpinner* busySpinner() const { return _busy; }
  QLabel* loadErrorLabel() const { return _loadError; }
  // The field messages shown now, by field name ("title", "description", ...).
  QString fieldError(const QString& field) const;
  // A changed form refuses the back action and asks before it goes.
  bool allowBack() override;
  // The card of optional fields: closed at first; its state is kept in the page's storage (under
  // its key, while the route lives) and so outlives the form's rebuilds.
  QWidget* optionalSection() const { return _optionalBody; }
  bool optionalSectionOpen() const;
  void setOptionalSectionOpen(bool open);

 protected:
  // The page owns `presenter`.
  TrellanFormPage(TrellanFormPresenter* presenter, QWidget* parent);
  // A press outside any field (it reaches the page unhandled) takes the keyboard focus away.
  void mousePressEvent(QMouseEvent* event) override;

  QHBoxLayout* appBarRow() const { return _barRow; }
  QHBoxLayout* bottomRow() const { return _buttonRow; }
  QWidget* form() const { return _form; }
  // The progress circle while loading; else the form, made anew after each load.
  void showBody(bool loading);
  // The fields below the banner, into `column` of the new form.
  virtual void buildFields(QVBoxLayout* column) = 0;
  // The banner: `lead`, a line break and the error; hidden without an error.
  void showLoadError(const QString& lead, const std::optional<QString>& error);
  void showFieldError(const QString& name, const std::optional<QString>& message, bool shown);

  QLineEdit* lineField(const QString& label, TextEditingController* controller, const QString& name,
                       QVBoxLayout* column, QWidget* owner);
  QPlainTextEdit* areaField(const QString& label, TextEditingController* controller,
                            const QString& name, QVBoxLayout* column, QWidget* owner);
  // Adds the card of optional fields under `title` (and `subtitle` when given), its state kept
  // under `storageKey`; returns the column of its body.
  QVBoxLayout* addOptionalSection(const QString& title, const QString& subtitle,
                                  const QByteArray& storageKey, QVBoxLayout* column);
  QPushButton* formButton(const QString& text, bool filled, QWidget* parent) const;
  // The programme choice, named "trellanField", into `column`.
  void addTrellanField(SafeDropdownFormField* field, QVBoxLayout* column);
  QLabel* formLabel(const QString& text, QWidget* parent) const;

  ButtonSpinner* _busy = nullptr;

 private:
  void buildForm();
  QLabel* errorLine(const QString& name, QWidget* parent);
  // A field's box in `column`: its label, then what the caller adds; 10 below.
  QVBoxLayout* fieldBox(const QString& label, QVBoxLayout* column, QWidget* owner);

  TrellanFormPresenter* _formPresenter;
  QLabel* _title;
  QHBoxLayout* _barRow;
  QHBoxLayout* _buttonRow;
  QStackedLayout* _stack;
  QWidget* _progress;
  QWidget* _formHost;
  QVBoxLayout* _formColumn;
  QWidget* _form = nullptr;
  QWidget* _banner = nullptr;
  QLabel* _loadError = nullptr;
  std::map<QString, QLabel*> _errors;
  bool _formBuilt = false;
  QWidget* _optionalBody = nullptr;
  QByteArray _optionalKey;
  // The signs of the closed and the open card.
  IconView* _signClosed = nullptr;
  IconView* _signOpen = nullptr;
  SafeDropdownFormField* _trellanField = nullptr;
};

// A form page over its own presenter type.
template <class FormPresenter>
class TrellanFormPageOf : public TrellanFormPage {
 public:
  FormPresenter* presenter() const { return _presenter; }

 protected:
  TrellanFormPageOf(FormPresenter* presenter, const char* objectName, QWidget* parent)
      : TrellanFormPage(presenter, parent), _presenter(presenter) {
    setObjectName(QString::fromLatin1(objectName));
    titleLabel()->setText(_presenter->pageTitle());
  }

  // Shows the presenter's state.
  virtual void draw() = 0;
  // The end of a form's constructor: draws on each rebuild and, once a save was attempted, on
  // each edit of `checked`; then starts the presenter and draws its first state.
  void startForm(std::initializer_list<TextEditingController*> checked) {
    connect(_presenter, &Presenter::rebuilt, this, [this] { draw(); });
    // After the first save attempt each field is checked as it changes.
    for (TextEditingController* controller : checked) {
      connect(controller, &TextEditingController::textChanged, this, [this] {
        if (_presenter->_submitAttempted) draw();
      });
    }
    _presenter->start();
    draw();
  }

  FormPresenter* const _presenter;
};

}  // namespace mervo::trellan
