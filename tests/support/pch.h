#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

// In every test file: template printers instantiated without it would win at link time.
#include "support/qt_printers.h"
