/*
 * Builds the objects a command works on anew for each test and shares them between the processor,
 * the fixture's members and the global pointers. A test prepares state with StoreCommand or LogIn,
 * executes a line with Run, and then checks the return value, the debug lines or the history file.
 * The globals outlive a test, so TearDown has to clear them.
 */
#pragma once
// A command processor with a real playout system (command library and cart store) and a real
// directory below a fresh root, a hardware table of three enabled cards and the clock standing
// at Thursday 7 March 2024, 14:05:09.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <memory>

#include "testsupport/CoreApplication.h"
#include "testsupport/HardwareFixture.h"
#include "platform/playout/CommandLibrary.h"
#include "common/Tools4_Common.h"
#include "network/cCommandProcessor.h"

class CommandFixture : public HardwareFixture {
protected:
    // Runs once before the suite's first test, ahead of any SetUp.
    static void SetUpTestSuite() { EnsureCoreApplication(); }

    void SetUp() override {
        HardwareFixture::SetUp();
        EnableCards();
        Service<IHardware3Callback>::Set(&receiver_);
        auto general = std::make_shared<PlaySysGeneral>();
        // A failed assertion here ends SetUp and skips the test body, but TearDown still runs, so
        // it must cope with members that were never filled.
        ASSERT_TRUE(general->Open(QStringLiteral("Test"), PlaySysGeneral::GroupAll));
        // The folders are moved below the test's root before the cart store group is loaded and
        // its store fetched.
        general->StoreFolders() = StoreFolders::Defaults(StoreRoot(), false);
        ASSERT_TRUE(general->LoadSettings(PlaySysGeneral::GroupCartStore));
        playout_ = general;
        cartStore_ = general->PlaySysAudio();
        ::GlobalAudioSettings = std::make_shared<AudioSettings>();
        auto directory = std::make_shared<HVDirectory>(Root() + "/Directory");
        ASSERT_EQ(directory->OpenDirectory(), HVDirectory::drOk);
        HVDirectory::ContactDetails anna;
        anna.LoginName = "anna";
        anna.Name = "Anna Berg";
        ASSERT_TRUE(directory->AddContact(anna, "secret"));
        ::UserDirectory = directory;
        // Created last and given the same objects the globals hold, so what a test changes or
        // reads through ::UserDirectory is what the processor uses.
        processor_ = std::make_unique<cCommandProcessor>();
        processor_->SetPlayout(general);
        processor_->SetDirectory(::UserDirectory);
        processor_->SetAudioSettings(::GlobalAudioSettings);
    }

    void TearDown() override {
        // The processor goes first, before the objects it was given; the base class comes last.
        // Resetting an empty pointer does nothing, so a half-finished SetUp is no problem.
        processor_.reset();
        ::UserDirectory.reset();
        cartStore_.reset();
        playout_.reset();
        ::GlobalAudioSettings.reset();
        HardwareFixture::TearDown();
    }

    QString StoreRoot() const { return Root() + "/ProgramData/Orvane/Cartrix"; }
    QString CommandFolder() const { return playout_->CommandFolder(); }

    void StoreCommand(const QString& reference, qint32 type, const QString& text,
                      const QString& parameters = QString()) const {
        CommandRecord record;
        record.CommandType = type;
        record.CommandText = text;
        record.Parameters = parameters;
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(CommandLibrary::Write(CommandFolder(), reference, record));
    }

    qint32 Run(const QString& line, const QString& reference = "[Hardware]") {
        return processor_->ProcessMacro(reference, line, true, true);
    }

    // Whether a debug line (without its indent) reads `text`.
    bool Logged(const QString& text) const {
        for (const QString& line : LogLines())
            if (line.trimmed() == text) return true;
        return false;
    }
    bool LoggedStartingWith(const QString& text) const {
        for (const QString& line : LogLines())
            if (line.trimmed().startsWith(text)) return true;
        return false;
    }

    void LogIn(const QString& login) {
        auto* directory = ::UserDirectory.get();
        ASSERT_EQ(directory->LogInContact(directory->ContactByLoginName(login), 4, "Test"), 0);
    }

    // The history records of today (details and result fields).
    QStringList History() const {
        // The date is fixed to match the fixture's clock; if one changes, the other must too, or
        // the wrong day's file is read.
        QStringList records;
        const QString path =
            ::UserDirectory->History()->FileForDate(QDate(2024, 3, 7));
        for (const QString& line : QString::fromUtf8(Read(path)).split("\r\n")) {
            const QStringList fields = line.split('\t');
            // Fields are separated by tabs. The size check comes before the indexing and skips
            // short lines, such as the empty piece after the last line end. Fields 9 and 10 form
            // "details=result".
            if (fields.size() >= 11 && fields[8] == "Command Executed")
                records << fields[9] + "=" + fields[10];
        }
        return records;
    }

    // Declared before processor_, so it is destroyed after it.
    RecordingReceiver receiver_;
    std::unique_ptr<cCommandProcessor> processor_;
    std::shared_ptr<PlaySysGeneral> playout_;
    PlaySysAudioPtr cartStore_;
};
