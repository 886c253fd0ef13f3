// The single-choice dialog of the duration and language choosers: a title, a list as tall as its
// rows need (scrollable, with an always-visible scroll bar), and Cancel and Done. A tap marks a
// row; only Done applies the marked one.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class QRadioButton;

namespace mervo {

class ChoiceDialog : public QWidget {
  Q_OBJECT

 public:
  // `onDone` gets the marked index; the dialog's route is removed once it completes.
  ChoiceDialog(QString title, QStringList rows, int selected,
               std::function<QCoro::Task<>(int)> onDone, QWidget* parent = nullptr);

  QStringList rowTexts() const { return _texts; }
  QList<QRadioButton*> rows() const { return _rows; }
  // A tap on a row: marks it, nothing stored yet.
  void select(int index);
  void cancel();
  void done();

 private:
  QString _title;
  QStringList _texts;
  QList<QRadioButton*> _rows;
  int _selected;
  std::function<QCoro::Task<>(int)> _onDone;
  bool _applying = false;
};

namespace choice_dialog {
// Opens the dialog on the root navigator, dismissible by a tap outside; returns at once.
void show(QString routeName, QString title, QStringList rows, int selected,
          std::function<QCoro::Task<>(int)> onDone);
}  // namespace choice_dialog

}  // namespace mervo
