#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>
