/*
 * SetUp fixes the clock, opens an HVDirectory below the temporary root and adds the contacts anna
 * and Ben, whose pointers the tests use through anna_ and ben_. It then deletes the history
 * written so far, so HistoryLines shows only what the test itself causes. A failed assertion in
 * SetUp keeps the test body from running.
 */
#pragma once
// A directory of its own below a temporary root for each test, with two contacts.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/utility/Clock.h"
#include "platform/directory/HVDirectory.h"
#include "testsupport/ProcessStateGuard.h"
#include "testsupport/TempRoot.h"

class DirectoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The clock is set before the directory is used, since HistoryFile expects the log of
        // exactly this day, 20240307.
        Clock::SetTestTime(QDateTime(QDate(2024, 3, 7), QTime(14, 5, 9), Qt::LocalTime));
        // The default folder is the one below the root.
        ASSERT_EQ(HVDirectory().Folder(), directory_.Folder());
        directory_.SetAppKind(2);
        directory_.SetProductName(QStringLiteral("CXProcessor4"));
        directory_.SetProfileName(QStringLiteral("Profile1"));
        ASSERT_EQ(directory_.OpenDirectory(true), HVDirectory::drOk);
        HVDirectory::ContactDetails anna;
        anna.LoginName = QStringLiteral("anna");
        anna.Name = QStringLiteral("Anna Berg");
        anna.EditableCarts = {{100, 199}, {5000, 5000}};
        anna_ = directory_.AddContact(anna, kAnnaPassword);
        ASSERT_TRUE(anna_);
        HVDirectory::ContactDetails ben;
        ben.LoginName = QStringLiteral("Ben");
        ben.Name = QStringLiteral("Ben Ortiz");
        ben.CanEditSettings = true;
        ben_ = directory_.AddContact(ben, QStringLiteral("ben's other secret"));
        ASSERT_TRUE(ben_);
        // The tests read the history from here on, without the two additions.
        QFile::remove(HistoryFile());
    }
    // A file that is missing or cannot be opened reads as empty, just like an empty one.
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString HistoryFile() const {
        return directory_.Folder() + QStringLiteral("/History/20240307.log");
    }
    // Dropping empty parts removes the one after the last line end: "a\r\nb\r\n" gives two lines,
    // and a missing file none.
    QStringList HistoryLines() const {
        return QString::fromUtf8(Read(HistoryFile()))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    static inline const QString kAnnaPassword = QStringLiteral("correct horse battery");
    // Declared before directory_, whose initialiser takes its path; members are destroyed in
    // reverse, so the contacts and the directory go before the root.
    TempRoot root_;
    ProcessStateGuard state_;
    HVDirectory directory_{root_.path() + "/ProgramData/Halvane/Directory"};
    ContactPtr anna_;
    ContactPtr ben_;
};
