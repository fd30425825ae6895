// The cart store's settings dialog as the operator uses it, with the store's real import.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>

#include "common/cartdecoder/CartAudioDecoder.h"
#include "platform/controls/StandInSettingsDialogs.h"
#include "testsupport/StoreFixture.h"
#include "testsupport/WindowTest.h"

namespace {

class CartrixSettingsDialogImportTest : public StoreFixture {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        StoreFixture::SetUp();
    }
};

void SelectData(QComboBox* box, int data) { box->setCurrentIndex(box->findData(data)); }

}  // namespace

// The store's next import takes the format chosen in the dialog.
TEST_F(CartrixSettingsDialogImportTest, CartrixSettingsChangeReachesTheNextImport) {
    InstallCartDecoder(store_);
    ASSERT_TRUE(store_->HasAudioConverter());
    const QString source = root_.filePath("tone.wav");
    ASSERT_EQ(QProcess::execute("ffmpeg", {"-v", "error", "-y", "-f", "lavfi", "-i",
                                           "aevalsrc=0.25*sin(2*PI*440*t):s=22050:d=1", source}),
              0);
    CartrixSettingsDialog dialog(*store_->Settings(), StandInPrompts());
    dialog.show();
    SelectData(dialog.cboFileType, 8000);
    dialog.txtSampleRate->setValue(32000);
    SelectData(dialog.cboChannels, 1);
    dialog.txtBitrate->setValue(96);
    dialog.cmdOK->click();
    ASSERT_TRUE(dialog.Changed());
    // As the menu command does after a change: the store's settings group is loaded again.
    ASSERT_TRUE(general_->LoadSettings(PlaySysGeneral::GroupCartStore));

    qint16 error = -1;
    ASSERT_TRUE(store_->ImportAudioFile(nullptr, "42", source, 4, -1, &error, 0, -1, true));
    const HDItemPtr item = store_->ReadItem("42", 3);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->FileType(), 8);
    EXPECT_EQ(item->AudioFormat().FormatString(),
              QStringLiteral("Type=8;Tag=0;Rate=32000;Channels=1;Bits=0;Kbps=96"));
    EXPECT_TRUE(item->AudioFile().endsWith(QLatin1String("/42.ogg")))
        << item->AudioFile().toStdString();
}
