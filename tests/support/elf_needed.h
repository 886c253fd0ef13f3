// The libraries an ELF file names as needed, for the tests that keep large libraries out of the
// program's load.
#pragma once

#include <QString>
#include <QStringList>

namespace mervo::test {

// The DT_NEEDED names of a 64-bit ELF file, read from its section headers; empty when it is none.
QStringList neededLibraries(const QString& path);
// Whether `name` starts with one of `prefixes` (library names without their versions).
bool startsWithAny(const QString& name, const QStringList& prefixes);
// The file of the loaded object that holds `address`; empty when there is none.
QString loadedFileOf(const void* address);

}  // namespace mervo::test
