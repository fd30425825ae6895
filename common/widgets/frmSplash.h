#pragma once
// The window every program shows while it starts: the company band, the logo, the program's
// subtitle, version and copyright, the operating system, a status line that the start-up
// rewrites step by step, and a row of step icons that switch from "off" to "on".
//
// Places are worked out in twips, as the window was drawn, and shown at 15 twips a pixel.
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

#include "common/Tools4_Common.h"

class QLabel;

class frmSplash : public QWidget, public ISplash {
    Q_OBJECT
public:
    // The running program: the logo files are looked for in its folder, its file name chooses
    // the subtitle.
    explicit frmSplash(QWidget* parent = nullptr);
    // The same for another program folder and file name (without extension).
    frmSplash(const QString& programFolder, const QString& programFileName,
              QWidget* parent = nullptr);

    void SetNumberIcons(int count) override;
    // Outside 1..NumberIcons nothing changes; an unknown picture key keeps the old picture.
    void SetIconInfo(int index, const QString& pictureKey, const QString& caption) override;
    void SetCurrentAction(const QString& text) override;
    void Show() override;
    void Close() override;

    qint16 NumberIcons() const { return numberIcons_; }
    qint16 LastIconChangedIndex() const { return lastIconChangedIndex_; }
    void SetLastIconChangedIndex(qint16 index) { lastIconChangedIndex_ = index; }
    // Above all other windows, or back in the normal order; never activates, moves or resizes.
    bool Floating() const { return floating_; }
    void SetFloating(bool floating);
    QString LogoFilename() const { return logoFilename_; }
    bool SplashFaded() const { return splashFaded_; }

    void SetSubtitle(const QString& subtitle);
    // A Windows colour value (0x00BBGGRR).
    int SubtitleColour() const { return subtitleColour_; }

    // Darkens the subtitle to 0x2B2B2B in steps of 0.01 s while events run; once per window.
    // Showing the window runs it, unless nobody is there to watch.
    void FadeSubtitle();

    // "Network" for orvanenet4 and so on, letters in any case; empty for other programs.
    static QString SubtitleOfProgram(const QString& programFileName);
    // The first existing of <program>.bmp, tools.bmp, logo.bmp in the folder; empty when none.
    static QString FindLogoFile(const QString& folder, const QString& programFileName);
    // "Version a.b.c" from a version text such as QCoreApplication::applicationVersion.
    static QString VersionText(const QString& applicationVersion);
    // The Windows name of a version record; empty when no known system matches.
    static QString WindowsPlatformName(int platformId, int major, int minor, int productType);
    // The service pack as shown: up to the first NUL, then before the first comma.
    static QString ServicePackText(const QString& servicePack);
    // One round of the fade: every component above 43 goes down by 5, but not below 43.
    static int FadeStep(int colour);
    // The step picture of a key; a null image for an unknown key.
    static QImage IconPicture(const QString& key);

    // Icon and caption rectangles, in twips, of `count` icons in a window of this inner size.
    struct IconPlace {
        QRect icon;
        QRect caption;
    };
    static QList<IconPlace> IconLayout(int count, int innerWidth, int innerHeight);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void CreateControls();
    void Load();
    void PlaceSubtitle();
    void SetSubtitleColour(int colour);
    void SetInnerHeight(int twips);
    void Activated();

    QWidget* picCompany = nullptr;
    QLabel* lblCompany = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* lblProductName = nullptr;
    QLabel* imgLogo = nullptr;
    QLabel* lblPlatformSP = nullptr;
    QList<QLabel*> imgIcon;
    QList<QLabel*> lblIconDescription;
    QLabel* lblCopyright = nullptr;
    QLabel* lblVersion = nullptr;
    QLabel* lblPlatform = nullptr;
    QLabel* lblStatus = nullptr;
    QHash<QString, QPixmap> imgIconList;

    QString logoFilename_;
    QString subtitle_;
    int subtitleColour_ = 0x404040;
    bool splashFaded_ = false;
    bool fading_ = false;
    bool floating_ = false;
    bool placed_ = false;
    qint16 numberIcons_ = 0;
    qint16 lastIconChangedIndex_ = 0;
    QRect logoTwips_;
    int innerHeight_ = 0;
};
