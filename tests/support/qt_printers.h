// Readable GoogleTest output for Qt strings and byte arrays (found by argument lookup).
// Included by the tests' precompiled header, so every test file sees the same printers.
#pragma once

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os) {
  *os << "hex " << bytes.toHex(' ').toStdString();
}
