#include "common/widgets/frmAbout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QUrl>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/MessageService.h"
#include "platform/audioengine/Players.h"
#include "platform/utility/ProgramLauncher.h"
#include "common/widgets/WidgetDesign.h"
#include "common/widgets/frmSystemInformation.h"
#include "common/hvGeneral.h"
#include "platform/controls/uHoverButton.h"

namespace {

using WidgetDesign::Px;

// Joins folder and file name, so "C:/Prog" and "Demo.exe" give "C:/Prog/Demo.exe". If either part
// is missing the result is empty, and callers test for that before they touch the disk.
QString ProgramFile() {
    const GeneralUtilities::AppInfo app = GeneralUtilities::App();
    return app.Path.isEmpty() || app.EXEName.isEmpty() ? QString()
                                                       : app.Path + QLatin1Char('/') + app.EXEName;
}

// Paints a gradient banner as wide as the dialog. The text and the rule start at the same 660
// inset that the labels below use, so a change to one margin calls for a change to the other.
QPixmap BuiltInPicture(int width) {
    QImage image(width, Px(1980), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(0x20, 0x3A, 0x6A));
    sky.setColorAt(1, QColor(0x5A, 0x84, 0xC8));
    p.fillRect(image.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(44);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // Taking 20 pixels off the bottom of the rectangle lifts the vertically centred text by 10,
    // which leaves room for the rule drawn 36 pixels above the lower edge.
    p.drawText(image.rect().adjusted(Px(660), 0, 0, -20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("ORVANE"));
    p.setPen(QPen(QColor(0xC8, 0x10, 0x2E), 4));
    p.drawLine(Px(660), image.height() - 36, image.width() - Px(660), image.height() - 36);
    return QPixmap::fromImage(image);
}

// The sound is an audio file of its own, not a cart: it is heard to its end, however long.
constexpr float kSoundLongest = 3600.0f;

// Positions and sizes go through Px here, so callers pass unscaled layout units. The parent owns
// the label, and the object name matches the member that holds it.
QLabel* Label(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
              int height) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(Px(left), Px(top), Px(width), Px(height));
    return label;
}

}  // namespace

// Both are shown as label text, and the click handlers read their target back from those labels,
// so what the user sees is what gets opened.
const QString frmAbout::kSupportWeb = QStringLiteral("https://support.halvane.com/");
const QString frmAbout::kSupportEmail = QStringLiteral("support@halvane.com");

frmAbout::frmAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(WidgetDesign::Tahoma(8.25));
    setFixedSize(Px(5850), Px(7095));
    // The path is settled here, before Load runs at the end of the constructor. An empty program
    // folder is skipped, as "/about.bmp" alone would point at the root of the drive.
    const QString program = GeneralUtilities::App().Path;
    if (!program.isEmpty() &&
        FileSystemUtilities::FileExists(program + QStringLiteral("/about.bmp")))
        LogoFilename = program + QStringLiteral("/about.bmp");

    picLogo = new QLabel(this);
    picLogo->setObjectName(QStringLiteral("picLogo"));
    // The built-in picture goes in first, so the label has a pixmap and a height even when Load
    // finds no file or cannot decode it.
    picLogo->setPixmap(BuiltInPicture(width()));
    picLogo->setGeometry(0, 0, width(), picLogo->pixmap().height());
    picLogo->installEventFilter(this);
    lblProductNameDesc = Label(this, "lblProductNameDesc", QString(), 660, 2100, 4605, 240);
    lblVersion = Label(this, "lblVersion", QString(), 660, 2400, 4605, 240);
    lblCopyright = Label(this, "lblCopyright", QString(), 660, 2700, 4605, 225);
    lblDisclaimer =
        Label(this, "lblDisclaimer",
              QStringLiteral("Warning: this computer program is protected by copyright law and "
                             "international treaties. Unauthorised reproduction or distribution of "
                             "this program, or any portion of it, may result in severe civil and "
                             "criminal penalties, and will be prosecuted to the maximum extent "
                             "possible under the law."),
              660, 3000, 4575, 0);
    // Wrapping has to be on before the height is asked for. The label was created with height 0
    // and gets the height its wrapped text needs at this width.
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->resize(lblDisclaimer->width(),
                          lblDisclaimer->heightForWidth(lblDisclaimer->width()));
    // Two one-pixel lines, grey above and white 15 units below, together look like an engraved
    // separator.
    for (const auto& [top, colour] :
         {std::pair{5565, QColor(Qt::gray)}, {5580, QColor(Qt::white)}}) {
        auto* line = new QFrame(this);
        line->setGeometry(Px(660), Px(top), Px(5700 - 660), 1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(colour.name()));
    }
    lblSupportDesc =
        Label(this, "lblSupportDesc", QStringLiteral("Support Website:"), 660, 5700, 1300, 240);
    lblSupportWeb = Label(this, "lblSupportWeb", kSupportWeb, 1980, 5700, 3700, 240);
    lblSupportEmailDesc =
        Label(this, "lblSupportEmailDesc", QStringLiteral("Support e-mail:"), 660, 5940, 1300, 240);
    lblSupportEmail = Label(this, "lblSupportEmail", kSupportEmail, 1980, 5940, 3700, 240);
    // The links keep clear of their captions where the platform's font is wider.
    for (QLabel* caption : {lblSupportDesc, lblSupportEmailDesc})
        caption->resize(qMax(caption->width(), caption->sizeHint().width()), caption->height());
    // Takes the larger of the design position and the end of the widest caption plus 4 pixels. If
    // Px(660) is 44 and Px(1980) is 132, a caption 100 pixels wide moves both links to 148, while
    // one of 80 leaves them at 132.
    const int linkLeft = qMax(
        Px(1980),
        Px(660) +
            qMax(lblSupportDesc->sizeHint().width(), lblSupportEmailDesc->sizeHint().width()) + 4);
    for (QLabel* link : {lblSupportWeb, lblSupportEmail}) {
        // The width is worked out from the new left edge, so the links still end Px(120) short of
        // the dialog's right side after being moved.
        link->setGeometry(linkLeft, link->y(), width() - linkLeft - Px(120), link->height());
        link->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    cmdSysInfo = new uHoverButton(this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    cmdSysInfo->setIconSize(QSize(24, 24));
    cmdSysInfo->setToolTip(QStringLiteral("System Information"));
    cmdSysInfo->setGeometry(Px(120), Px(6480), Px(495), Px(495));
    cmdOK = new uHoverButton(this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->SetCaption(QStringLiteral("OK"));
    cmdOK->SetRaised(true);
    cmdOK->setGeometry(Px(4440), Px(6600), Px(1275), Px(375));
    hvGeneral::ConnectGuarded(cmdOK, &uHoverButton::Click, this, &QDialog::accept);
    hvGeneral::ConnectGuarded(cmdSysInfo, &uHoverButton::Click, this,
                              [this] { hvGeneral::Guarded([this] { StartSysInfo(); }); });
    // Comes last because Load writes to labels that must already exist.
    hvGeneral::Guarded([this] { Load(); });
}

// Defined here, where Players is a complete type; the header only declares it, and the unique_ptr
// needs the full type to delete it.
frmAbout::~frmAbout() { StopSound(); }

// Replaces the picture only after a successful decode; otherwise the built-in one stays. The label
// takes the new picture's height but keeps the dialog's width, so a wider picture is cut off, not
// scaled.
void frmAbout::Load() {
    if (!LogoFilename.isEmpty() && FileSystemUtilities::FileExists(LogoFilename)) {
        QPixmap picture;
        if (picture.load(LogoFilename) && !picture.isNull()) {
            picLogo->setPixmap(picture);
            picLogo->setGeometry(0, 0, width(), picture.height());
        }
    }
    const GeneralUtilities::AppInfo app = GeneralUtilities::App();
    setWindowTitle(QStringLiteral("About ") + app.ProductName);
    lblProductNameDesc->setText(app.ProductName);
    QString version =
        QStringLiteral("Version %1.%2.%3").arg(app.Major).arg(app.Minor).arg(app.Revision);
    // The build date is the program file's last modification time in the system's short format. If
    // the file can't be found, the version stands alone, as in "Version 4.2.17".
    const QString program = ProgramFile();
    if (!program.isEmpty() && FileSystemUtilities::FileExists(program))
        version +=
            QStringLiteral(" (Build Date: ") +
            QLocale::system().toString(QFileInfo(program).lastModified(), QLocale::ShortFormat) +
            QLatin1Char(')');
    lblVersion->setText(version);
    lblCopyright->setText(QStringLiteral("Copyright ") + app.LegalCopyright);
    // The hand cursor is decided once, here, whereas PlaySound looks for the file again on each
    // click.
    if (!SoundFile().isEmpty()) picLogo->setCursor(Qt::PointingHandCursor);
}

// The suffix is added to the full file name, so "Demo.exe" looks for "Demo.exe.abt". A file of
// zero length counts as no sound.
QString frmAbout::SoundFile() const {
    const QString program = ProgramFile();
    if (program.isEmpty()) return QString();
    const QString sound = program + QStringLiteral(".abt");
    return FileSystemUtilities::FileLength(sound) > 0 ? sound : QString();
}

void frmAbout::PlaySound() {
    const QString sound = SoundFile();
    if (sound.isEmpty()) return;
    // The players are set up on the first click and reused by later ones; after StopSound the next
    // click builds them afresh.
    if (!players_) {
        players_ = std::make_unique<Players>();
        players_->Setup(0);
        auto settings = std::make_shared<AudioSettings>();
        settings->SetNumberPlayers(1);
        players_->SetAudioSettings(settings);
    }
    auto item = std::make_shared<HDItem>();
    item->SetHDReference(QStringLiteral("ABOUT"));
    item->SetAudioFile(sound);
    item->SetFileType(2);
    item->SetExists(true);
    // The decoder cuts the sound to the file's own length.
    item->SetLength(kSoundLongest);
    item->SetAudioLength(1, kSoundLongest);
    item->SetAudioEnd(1, kSoundLongest);
    Player* player = players_->Item(1);
    player->SetAutoClose(true);
    player->PlayItem(item, -1);
}

// Asks without creating players, so before the first click, or after StopSound, the answer is
// false.
bool frmAbout::PlayingSound() const {
    const Player* player = players_ ? players_->Item(1) : nullptr;
    return player && player->Status() == Player::StatusPlaying;
}

// May be called repeatedly: closing a visible dialog runs closeEvent and then done, and the second
// call finds no players and returns. ShutDown comes before the object is released.
void frmAbout::StopSound() {
    if (!players_) return;
    players_->ShutDown();
    players_.reset();
}

void frmAbout::closeEvent(QCloseEvent* event) {
    StopSound();
    QDialog::closeEvent(event);
}

void frmAbout::done(int result) {
    StopSound();
    QDialog::done(result);
}

// Acts on the release of the left button and passes the event on in each case, so the labels keep
// their normal handling. The type is tested first because the cast is valid only for mouse events.
bool frmAbout::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == picLogo) hvGeneral::Guarded([this] { PlaySound(); });
        if (watched == lblSupportWeb) hvGeneral::Guarded([this] { OpenWeb(); });
        if (watched == lblSupportEmail) hvGeneral::Guarded([this] { OpenEmail(); });
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::OpenWeb() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QDesktopServices::openUrl(QUrl(lblSupportWeb->text()));
    QApplication::restoreOverrideCursor();
}

// The subject is the product name followed by the whole version label, build date included. QUrl's
// tolerant parsing encodes the spaces.
void frmAbout::OpenEmail() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("mailto:") + lblSupportEmail->text() + QStringLiteral("?subject=") +
             GeneralUtilities::App().ProductName + QLatin1Char(' ') + lblVersion->text()));
    QApplication::restoreOverrideCursor();
}

// Returns true for a binary value of up to 1024 bytes without touching `text`, so callers should
// pass in a string whose content they know. StartSysInfo passes an empty one, which its own path
// check then refuses.
bool frmAbout::GetKeyValue(Registry::Hive root, const QString& keyPath, const QString& valueName,
                           QString& text) {
    constexpr int kBufferChars = 1024;
    if (!Registry::KeyExists(root, keyPath)) {
        text.clear();
        return false;
    }
    switch (Registry::TypeOf(root, keyPath, valueName)) {
        case Registry::ValueType::String: {
            QString value;
            Registry::ReadString(root, keyPath, valueName, value);
            // A text of 1023 characters is accepted and one of 1024 is not. The break leaves the
            // switch for the shared failure exit, which clears `text`.
            if (value.size() >= kBufferChars) break;
            text = value;
            return true;
        }
        case Registry::ValueType::Long: {
            qint32 value = 0;
            Registry::ReadLong(root, keyPath, valueName, value);
            text = QString::number(value);
            return true;
        }
        case Registry::ValueType::Binary: {
            QByteArray value;
            Registry::ReadBinary(root, keyPath, valueName, value);
            if (value.size() > kBufferChars) break;
            return true;
        }
        case Registry::ValueType::None:
            break;
    }
    text.clear();
    return false;
}

// A program named by the machine hive is started only as a file that can run, with no shell
// between: the value cannot add commands of its own. Otherwise this machine's own report.
void frmAbout::StartSysInfo() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto run = [](const QString& program) {
        const QFileInfo file(program);
        // A relative path is refused because it would depend on the current folder. An empty path
        // fails the same test.
        if (!file.isAbsolute() || !file.isFile() || !file.isExecutable()) return false;
        GeneralUtilities::ProgramRun start;
        start.program = file.absoluteFilePath();
        return GeneralUtilities::RunProgram(start);
    };
    bool started = false;
    QString path;
    // The second key is read only when the first gives no value. If PATH exists but cannot be run,
    // the code goes straight to the built-in window.
    if (GetKeyValue(Registry::Hive::LocalMachine,
                    QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools\\MSINFO"),
                    QStringLiteral("PATH"), path)) {
        started = run(path);
    } else if (GetKeyValue(Registry::Hive::LocalMachine,
                           QStringLiteral("SOFTWARE\\Microsoft\\Shared Tools Location"),
                           QStringLiteral("MSINFO"), path)) {
        started = run(path + QStringLiteral("/MSINFO32.EXE"));
    }
    // Restored before any window opens, or the wait cursor would stay for as long as the modal
    // dialog is up.
    QApplication::restoreOverrideCursor();
    if (started) return;
    // Without a program of its own the machine's information is shown here.
    auto* window = new frmSystemInformation(this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // With no operator to close it, exec would block for good, so the window is only shown. Either
    // way it deletes itself on closing and must not be used afterwards.
    if (MessageService::Unattended()) {
        window->show();
        return;
    }
    window->exec();
}
