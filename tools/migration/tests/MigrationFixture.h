/*
 * Gives a test a store on disk to migrate and the means to judge the outcome from outside the
 * migration. SetUp saves a single-location layout under the profile through live_; a test then
 * calls Generate, hands live_ to a migration and compares Snapshot results from before and after.
 * Snapshot and Stored open the profile in a PlaySysGeneral of their own, so they see what was
 * saved and not what live_ holds in memory. PlacesOf and LocksHeld look at the folders directly,
 * which shows leftovers that the settings no longer point to.
 */
#pragma once
// A real cart store below a temporary root on the profile "Profile1", filled by the store
// generator, and what the migration tells its window, recorded.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <functional>
#include <memory>

#include "platform/playout/BlockLock.h"
#include "platform/playout/CartRecord.h"
#include "tools/migration/CartStoreMigration.h"
#include "platform/playout/PlaySysGeneral.h"
#include "testsupport/ProcessStateGuard.h"
#include "tools/migration/tests/StoreGenerator.h"
#include "testsupport/TempRoot.h"

// Messages and icons are appended together, so the same index in both lists belongs to one
// message.
class RecordingHost : public migration::IMigrationHost {
public:
    QString log;
    QStringList captions;
    QStringList messages;
    QList<Icon> icons;
    // Stays -1 until progress is reported, which tells "no report" from a reported 0.
    int lastProgress = -1;
    int events = 0;
    // Runs inside the migration's own ProcessEvents call, so a test can change the disk in the
    // middle of a run; the first call gets 1.
    std::function<void(int)> onEvents;
    void AddToMigrationLog(const QString& text, bool endLine) override { log += text + (endLine ? "\n" : ""); }
    void SetCurrentTaskCaption(const QString& caption) override { captions << caption; }
    void SetProgress(int percent) override { lastProgress = percent; }
    void ProcessEvents() override {
        ++events;
        if (onEvents) onEvents(events);
    }
    void ShowMessage(const QString& text, Icon icon) override {
        messages << text;
        icons << icon;
    }
};

class MigrationFixture : public ::testing::Test {
protected:
    static inline const QString kProfile = QStringLiteral("Profile1");

    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        live_ = std::make_shared<PlaySysGeneral>();
        ASSERT_TRUE(live_->Open(kProfile, PlaySysGeneral::GroupAll));
        live_->StoreFolders() = StoreFolders::Defaults(StoreRoot(), false);
        ASSERT_TRUE(live_->LoadSettings(PlaySysGeneral::GroupCartStore));
        ASSERT_TRUE(live_->SaveSettings(kProfile, PlaySysGeneral::GroupCartStore));
    }

    QString StoreRoot() const { return root_.path() + QStringLiteral("/ProgramData/Orvane/Cartrix"); }
    // The single location; the separate folders lie below it.
    QString Base() const { return StoreFolders::Defaults(StoreRoot(), false).Folder(11); }

    // Writes to whatever layout live_ names at that moment. A failed assertion leaves this helper,
    // not the calling test.
    void Generate(const QList<int>& carts) { ASSERT_TRUE(StoreGenerator::Generate(live_->StoreFolders(), carts)); }
    static QList<int> Range(int first, int last) { return StoreGenerator::Range(first, last); }
    static bool Write(const QString& path, const QByteArray& bytes) { return StoreGenerator::WriteFile(path, bytes); }
    static QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Every cart as a program that starts now reads it through the stored settings: its stored
    // fields and the bytes of each of its files, by extension.
    QHash<int, QByteArray> Snapshot(int first, int last) const {
        PlaySysGeneral fresh;
        QHash<int, QByteArray> carts;
        // Settings that cannot be read give an empty snapshot, just like a store without carts; a
        // check on the expected size catches that.
        if (!fresh.Open(kProfile, PlaySysGeneral::GroupCartStore) ||
            !fresh.LoadSettings(PlaySysGeneral::GroupCartStore))
            return carts;
        const PlaySysAudioPtr store = fresh.PlaySysAudio();
        // Each folder listed once: the files of cart n are "<n>.*".
        QHash<QString, QHash<QString, QStringList>> folders;
        // Sorted names under the part before the first dot: "10014.wav" is filed under "10014",
        // and list files under "Carts11", which no cart number asks for.
        const auto filesOf = [&](const QString& folder, const QString& n) {
            auto it = folders.find(folder);
            if (it == folders.end()) {
                it = folders.insert(folder, {});
                for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
                    (*it)[name.section('.', 0, 0)].append(name);
            }
            return it->value(n);
        };
        for (int n = first; n <= last; ++n) {
            const HDItemPtr item = store->ReadItem(QString::number(n), HDItem::PartAll);
            if (!item) continue;
            QByteArray digest = CartRecord::Encode(*item);
            digest += item->Exists() ? "audio" : "no audio";
            // The folder locates the files but is not added to the digest here, so equal carts can
            // compare equal across layouts.
            const QString folder = QFileInfo(item->AudioFile()).absolutePath();
            for (const QString& name : filesOf(folder, QString::number(n)))
                digest += name.toUtf8() + ':' + Read(folder + "/" + name);
            carts.insert(n, digest);
        }
        return carts;
    }
    StoreFolders Stored() const {
        PlaySysGeneral fresh;
        fresh.Open(kProfile, PlaySysGeneral::GroupCartStore);
        return fresh.StoreFolders();
    }
    QString Marker() const { return QString::fromUtf8(Read(live_->StoreFolders().Folder(1) + "/Cartrix.ini")); }
    // The folders that hold files of cart n above 10,000, of both layouts.
    QStringList PlacesOf(int n) const {
        QStringList places;
        const QString single = Base();
        for (const QString& folder :
             {single, single + "/" + StoreFolders::SeparateFolderName(CartReference::BlockOf(n))})
            if (!QDir(folder).entryList({QString::number(n) + ".*"}, QDir::Files).isEmpty()) places << folder;
        return places;
    }
    bool LocksHeld() const {
        // These three folders cover carts 10,001 to 30,000. A lock file without an owner does not
        // count as held.
        const QString single = Base();
        for (const QString& folder : {single, single + "/10001-20000", single + "/20001-30000"})
            for (const QString& name : QDir(folder).entryList({"Carts*.lock"}, QDir::Files))
                if (!BlockLock::Owner(folder + "/" + name).isEmpty()) return true;
        return false;
    }

    // Members are destroyed in reverse order, so the temporary root outlasts this fixture's hold
    // on live_.
    TempRoot root_;
    ProcessStateGuard state_;
    std::shared_ptr<PlaySysGeneral> live_;
};
