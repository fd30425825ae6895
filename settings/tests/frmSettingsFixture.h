#pragma once
// The general settings dialog offscreen over a profile folder filled from the fixture files in
// tests/data, a real cart store for the cart numbers, and every message written down with the
// page that was showing when it came.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "common/MessageService.h"
#include "network/OrvaneNet4_FN.h"
#include "testsupport/StoreFixture.h"
#include "common/Tools4_Common.h"
#include "testsupport/WindowTest.h"
#include "engine/cSettings.h"
#include "settings/frmSettings.h"
#include "platform/controls/uListSettings.h"

class frmSettingsFixture : public StoreFixture {
protected:
    struct Shown {
        QString text;
        MessageService::Icon icon;
        int page;  // the page showing while the message is
    };

    void SetUp() override {
        StoreFixture::SetUp();
        EnsureWidgetApplication();
        ProfileDataFolder = root_.path() + QStringLiteral("/Profile");
        ProfileName = QStringLiteral("Profile1");
        ASSERT_TRUE(QDir().mkpath(ProfileDataFolder));
        for (const char* name : {"Settings.ini", "A.ns4", "b.ns4"})
            ASSERT_TRUE(QFile::copy(Data(QString::fromLatin1(name)),
                                    ProfileDataFolder + QLatin1Char('/') + QString::fromLatin1(name)));
        OrvaneNet4_FN::InstallNetworkSettings();
        frmSettings::Install(nullptr, store_);
        MessageService::SetPresenter([this](const MessageService::Message& message) {
            shown_.push_back({message.text, message.icon, dialog_ ? dialog_->tbsSettings->currentIndex() : -1});
            return MessageService::OK;
        });
    }
    void TearDown() override {
        frmSettings::SetOpenedHook({});
        cSettings::SetDialog({});
        cSettings::SetNetworkControlFactory({});
        MessageService::SetPresenter({});
        settings_.reset();
        StoreFixture::TearDown();
    }

    static QString Data(const QString& name) {
        return QStringLiteral(ORVANE_TEST_DATA) + QLatin1Char('/') + name;
    }
    QString SettingsFile() const { return ProfileDataFolder + QStringLiteral("/Settings.ini"); }

    // Reads the profile's settings as the program does, with the features as the program
    // hands them over.
    void Read() {
        settings_ = std::make_unique<cSettings>();
        settings_->SetProfileFolder(ProfileDataFolder);
        settings_->SetLogFeatureEnabled(logFeature_);
        settings_->SetCartGroupFeatureEnabled(cartGroupFeature_);
        ASSERT_TRUE(settings_->ReadSettings(ProfileName));
    }
    INetworkControl::StoredSettings Network() const { return settings_->NetworkControl()->Stored(); }

    // Opens the dialog through cSettings::DisplaySettings; `act` runs once it is shown. What the
    // case leaves open ends with Cancel. The result is DisplaySettings'.
    bool Run(std::function<void(frmSettings&)> act) {
        if (!settings_) Read();
        frmSettings::SetOpenedHook([this, act](frmSettings& dialog) {
            dialog_ = &dialog;
            QTimer::singleShot(0, &dialog, [this, act, &dialog] {
                // Focus moves, and boxes are left, only in the active window.
                dialog.activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
                act(dialog);
                if (dialog.isVisible()) QTest::mouseClick(dialog.cmdCancel, Qt::LeftButton);
                dialog_ = nullptr;
            });
        });
        return settings_->DisplaySettings();
    }

    static void Type(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // Gives the focus away, so that the box's leaving rule runs.
    static void Leave(frmSettings& d) { d.cmdCancel->setFocus(); }
    // A button pressed as the operator presses it; a box or option by its own click, wherever
    // its caption ends.
    static void Click(QWidget* widget) {
        if (auto* box = qobject_cast<QAbstractButton*>(widget); box && !qobject_cast<QPushButton*>(widget))
            box->click();
        else
            QTest::mouseClick(widget, Qt::LeftButton);
    }
    static QString Cell(const QTableWidget* grid, int row, int column) {
        const QTableWidgetItem* item = grid->item(row, column);
        return item ? item->text() : QString();
    }
    // A mouse click on the grid's cell, as the operator opens its editor.
    static void ClickCell(QTableWidget* grid, int row, int column,
                          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect cell = grid->visualRect(grid->model()->index(row, column));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, modifiers, cell.center());
    }

    std::unique_ptr<cSettings> settings_;
    bool logFeature_ = true;
    bool cartGroupFeature_ = true;
    frmSettings* dialog_ = nullptr;
    std::vector<Shown> shown_;
};
