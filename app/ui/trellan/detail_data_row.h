// A labelled value on a rounded tile of the details screens, and the rule that stands two of
// them side by side.
#pragma once

#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace mervo::trellan {

struct DetailDataRowData {
  QString label;
  std::optional<QString> value;
  QString icon;  // outlined glyph name
  QMargins margin{0, 0, 0, 10};
  std::function<void()> onTap;

  // A value that is present and not blank.
  bool hasValue() const { return value && !value->trimmed().isEmpty(); }
};

// Without a value it draws nothing and takes no space.
class DetailDataRow : public QWidget {
  Q_OBJECT

 public:
  explicit DetailDataRow(DetailDataRowData data, QWidget* parent = nullptr);
  const DetailDataRowData& data() const { return _data; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 private:
  DetailDataRowData _data;
};

// Nothing when neither has a value; the one with a value unchanged; both on one line of two
// equal tiles, 5 between them and 10 below.
QList<QWidget*> pairedRows(const DetailDataRowData& first, const DetailDataRowData& second);

}  // namespace mervo::trellan
