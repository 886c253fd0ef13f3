// The program's assets (root certificate, file-type tables, texts), compiled in as resources
// under their asset keys ("rsrc/ca/isrgrootx1.pem", "rsrc/texts/en/filetypes.json").
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace mervo {

// The bytes of the asset, or nothing (with the reason in `error` when given).
std::optional<QByteArray> loadAssetBytes(const QString& key, QString* error = nullptr);
// The asset as UTF-8 text.
std::optional<QString> loadAssetString(const QString& key, QString* error = nullptr);

// Assets in this directory (by their keys as relative paths) come before the compiled-in ones;
// an empty text removes it. For tests.
void setAssetOverrideDirectoryForTests(const QString& directory);

}  // namespace mervo
