// The two built-in tables keyed by file extension (".pdf"): the MIME type of an attachment whose
// sender gave none or only a generic one, and the description of a file kind. The description
// table can be replaced by a localised one.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace mervo {

// Lookups by key (lower-case extension with its point); none for a missing key. Built on first
// use.
std::optional<QString> fileType2Mime(const QString& key);
std::optional<QString> fileType2Desc(const QString& key);
// The whole tables in their order.
QList<QPair<QString, QString>> fileType2MimeEntries();
QList<QPair<QString, QString>> fileType2DescEntries();

// Replaces the description table by the text resource "filetypes.json" of the current
// language; a resource that is not a JSON object of texts keeps the current table.
QCoro::Task<> loadFileTypeDescriptions();

// The MIME type to use for an attachment: the given one, unless it is missing or generic
// ("application/octet-stream", "application/octetstream"); then the table's, else the
// platform's lookup by file name.
QString attachmentMimeType(const std::optional<QString>& givenMimeType, const QString& fileName);
// The description of a file name's kind; a missing name stands for ".generic_file".
std::optional<QString> fileTypeDescription(const std::optional<QString>& fileName);

void resetFileTypesForTests();

}  // namespace mervo
