#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include "platform/utility/Clock.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"
#include "common/hvGeneral.h"

// A process state as at start-up, below a fresh root, with the clock standing at
// 7 March 2024, 14:05:09.370 local time and the debug files going to <root>/logs/.
class LogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        GeneralUtilities::AppInfo app;
        app.EXEName = "OrvaneNet4";
        app.Title = "OrvaneNet4";
        app.Path = root_.path() + "/bin";
        GeneralUtilities::SetApp(app);
        GeneralUtilities::SetDebugPath(LogFolder());
        Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9, 370), Qt::LocalTime));
    }

    QString Root() const { return root_.path(); }
    QString LogFolder() const { return root_.path() + "/logs/"; }
    QString LogFile() const { return LogFolder() + "OrvaneNet4.20240307.log"; }

    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    TempRoot root_;
    ProcessStateGuard state_;
};
