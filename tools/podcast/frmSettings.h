#pragma once
#include <QDialog>

#include "platform/audioengine/AudioFormat.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace podcast {

class cPodcastCreator;

// "Podcast Creator Settings": where podcasts are published, their audio format and the folder
// they are made in. Values reach the podcast creator only when the user confirms.
class frmSettings : public QDialog {
    Q_OBJECT
public:
    explicit frmSettings(QWidget* owner = nullptr);

    // Fills the dialog from the object, shows it modally and on OK writes the values back.
    // True when confirmed.
    bool DisplaySettings(cPodcastCreator* settings);
    // The same without showing the window, for a caller that has set the boxes itself.
    bool Confirm();
    void Fill(cPodcastCreator* settings);
    void WriteBack(cPodcastCreator* settings) const;

    QComboBox* comboUploadType;
    QLineEdit* txtDestination;
    QPushButton* cmdBrowseDestination;
    QLabel* lblPortNumberDesc;
    QLineEdit* txtPortNumber;
    QCheckBox* chkFTPPassiveMode;
    QCheckBox* chkFTPSRequired;
    QLabel* lblUserNameDesc;
    QLineEdit* txtUsername;
    QLabel* lblPasswordDesc;
    QLineEdit* txtPassword;
    QLineEdit* txtPublishedBaseLocation;
    QLabel* lblAudioFormat;
    QPushButton* cmdChooseAudioFormat;
    QLabel* lblTempFiles;
    QPushButton* cmdBrowseTempFiles;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

    static QString FormatDescription(const AudioFormat& format);

private:
    void comboUploadType_Click();
    void cmdOK_Click();
    void cmdChooseAudioFormat_Click();
    void closeEvent(QCloseEvent* event) override;

    bool cancelled_ = true;
    AudioFormat workingFormat_;
};

}  // namespace podcast
