#pragma once
// The About window of the programs: picture, product name, version with the build date of
// the program file, copyright, a warning paragraph, links to the support web site and mail
// box, and a button that shows the system information. Files beside the program:
// "about.bmp" replaces the built-in picture; "<program>.abt", a WAVE file, is played through
// the audio engine when the picture is clicked.
#include <QDialog>
#include <QString>
#include <memory>

#include "platform/registry/Registry.h"

class QLabel;
class Players;
class uHoverButton;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    static const QString kSupportWeb;
    static const QString kSupportEmail;

    explicit frmAbout(QWidget* owner = nullptr);
    ~frmAbout() override;

    // "<program folder>/about.bmp" when it exists at creation, else empty.
    QString LogoFilename;

    // Starts the system information program that the machine hive names (through the shell of
    // no kind: the path must be an executable file); otherwise shows this machine's own
    // information (frmSystemInformation), modal.
    void StartSysInfo();
    // One value of the registry: a text as it stands, a number as decimal text, another type
    // leaves `text` alone. False, `text` empty, for a missing key or value or a text of more
    // than 1023 characters.
    static bool GetKeyValue(Registry::Hive root, const QString& keyPath, const QString& valueName,
                            QString& text);

    // What a click on the picture plays; empty when there is nothing to play.
    QString SoundFile() const;
    bool PlayingSound() const;
    Players* SoundPlayers() const { return players_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Load();
    void PlaySound();
    void StopSound();
    void OpenWeb();
    void OpenEmail();

    QLabel* picLogo = nullptr;
    QLabel* lblProductNameDesc = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblCopyright = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QLabel* lblSupportDesc = nullptr;
    QLabel* lblSupportWeb = nullptr;
    QLabel* lblSupportEmailDesc = nullptr;
    QLabel* lblSupportEmail = nullptr;
    uHoverButton* cmdSysInfo = nullptr;
    uHoverButton* cmdOK = nullptr;
    std::unique_ptr<Players> players_;
};
