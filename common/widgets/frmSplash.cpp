/*
 * Draws the start-up window with its logo, subtitle, version, platform and a row of step icons.
 * Positions are kept in twips and turned into pixels when they are applied. The constructor looks
 * for a logo file, creates the controls and then runs Load, which fills them and stores the logo's
 * rectangle in logoTwips_; the subtitle, the window height and the icon row are all derived from
 * that rectangle. A caller first sets the number of icons, then fills them one by one with
 * SetIconInfo and reports progress with SetCurrentAction. Showing or activating the window queues
 * Activated, which fades the subtitle in once.
 */
#include "common/widgets/frmSplash.h"
#include "platform/utility/ProgramIdentity.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSysInfo>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <exception>

#include "platform/utility/Attendance.h"
#include "platform/controls/ControlUtilities.h"
#include "platform/utility/DateTimeUtilities.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "platform/utility/SystemInformation.h"
#include "common/hvGeneral.h"

namespace {

constexpr int kTwipsPerPixel = ControlUtilities::kTwipsPerPixel;
constexpr int kInnerWidth = 7650;
constexpr int kDesignHeight = 5175;
constexpr int kLogoTop = 1440;
constexpr int kIconSize = 480;
constexpr int kCaptionHeight = 435;
// Beyond this a cell would be narrower than its icon.
constexpr int kMaxIcons = (kInnerWidth - 120) / kIconSize;
constexpr int kFadeTarget = 43;  // each component of 0x2B2B2B
constexpr int kDesignSubtitleColour = 0x404040;
constexpr int kWhite = 0xFFFFFF;

// Rounds to the nearest pixel instead of cutting off, so small positions do not drift to the left
// or upwards.
int Px(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }

// Position and size are rounded separately, so a right edge may differ by a pixel from the rounded
// twip edge.
QRect PxRect(const QRect& twips) {
    return QRect(Px(twips.x()), Px(twips.y()), Px(twips.width()), Px(twips.height()));
}

QFont Tahoma(double points, bool bold) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QImage NewPicture(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before anything is drawn over
    // it.
    image.fill(Qt::transparent);
    return image;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QFont& font,
                 Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->setAlignment(alignment);
    return label;
}

// ---- Pictures -------------------------------------------------------------------------------

enum class Glyph { Local, Playout, Security, OpenDatabase, Validate, LogTransfer };

// Ties a picture's key to a shape and to its state: "on" draws the shape in green on a pale disc,
// otherwise it is plain grey.
struct StepPicture {
    const char* key;
    Glyph glyph;
    bool on;
};

// Keys are matched exactly, including case. The shape under "lt" has no "on" form. A new picture
// needs a row here, and a new shape also needs a case in DrawGlyph.
constexpr StepPicture kStepPictures[] = {
    {"playouton", Glyph::Playout, true},
    {"validateon", Glyph::Validate, true},
    {"security", Glyph::Security, false},
    {"securityon", Glyph::Security, true},
    {"local", Glyph::Local, false},
    {"localon", Glyph::Local, true},
    {"opendatabase", Glyph::OpenDatabase, false},
    {"opendatabaseon", Glyph::OpenDatabase, true},
    {"playout", Glyph::Playout, false},
    {"validate", Glyph::Validate, false},
    {"lt", Glyph::LogTransfer, false},
};

// Shapes use the coordinates of a 32 by 32 picture. Qt counts arc angles in sixteenths of a
// degree, from three o'clock and counter-clockwise.
void DrawGlyph(QPainter& p, Glyph glyph, const QColor& ink) {
    const QPen pen(ink, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
        case Glyph::Local:  // a computer
            p.drawRoundedRect(QRectF(5, 6, 22, 15), 2, 2);
            p.drawLine(QPointF(16, 21), QPointF(16, 25));
            p.drawLine(QPointF(10, 26), QPointF(22, 26));
            break;
        case Glyph::Playout: {  // a loudspeaker
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            const QPointF cone[] = {{5, 12}, {10, 12}, {16, 6}, {16, 26}, {10, 20}, {5, 20}};
            p.drawPolygon(cone, 6);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // From -60 to +60 degrees, so both sound waves open to the right, away from the cone.
            p.drawArc(QRectF(13, 11, 8, 10), -60 * 16, 120 * 16);
            p.drawArc(QRectF(13, 6, 14, 20), -60 * 16, 120 * 16);
            break;
        }
        case Glyph::Security:  // a padlock
            // The upper half of an 18 high ellipse that starts at 5, so the shackle ends at 14,
            // just where the body begins.
            p.drawArc(QRectF(10, 5, 12, 18), 0, 180 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawRoundedRect(QRectF(7, 14, 18, 14), 2, 2);
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(16, 20.5), 2, 2);
            break;
        case Glyph::OpenDatabase:  // a drum of records
            p.drawEllipse(QRectF(7, 4, 18, 7));
            p.drawLine(QPointF(7, 7.5), QPointF(7, 24.5));
            p.drawLine(QPointF(25, 7.5), QPointF(25, 24.5));
            // Starting at 180 degrees and running another 180 draws the lower half only, which
            // gives the drum its visible rims.
            p.drawArc(QRectF(7, 13, 18, 7), 180 * 16, 180 * 16);
            p.drawArc(QRectF(7, 21, 18, 7), 180 * 16, 180 * 16);
            break;
        case Glyph::Validate: {  // a ticked box
            p.drawRoundedRect(QRectF(5, 5, 22, 22), 3, 3);
            QPainterPath tick(QPointF(10, 16));
            tick.lineTo(14, 21);
            tick.lineTo(23, 10);
            p.setPen(QPen(ink, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPath(tick);
            break;
        }
        case Glyph::LogTransfer: {  // a log sheet
            QPainterPath sheet(QPointF(8, 4));
            sheet.lineTo(19, 4);
            sheet.lineTo(24, 9);
            sheet.lineTo(24, 28);
            sheet.lineTo(8, 28);
            sheet.closeSubpath();
            p.drawPath(sheet);
            p.setPen(QPen(ink, 1.5));
            // Draws four lines, at 12, 16, 20 and 24.
            for (int y = 12; y <= 24; y += 4) p.drawLine(QPointF(11, y), QPointF(21, y));
            break;
        }
    }
}

QImage DrawStepPicture(const StepPicture& picture) {
    QImage image = NewPicture(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (picture.on) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD6, 0xF0, 0xDA));
        p.drawEllipse(QRectF(0.5, 0.5, 31, 31));
    }
    DrawGlyph(p, picture.glyph, picture.on ? QColor(0x1F, 0x7A, 0x35) : QColor(0x9A, 0x9A, 0x9A));
    return image;
}

// White on the black band.
QPixmap CompanyMark() {
    QImage image = NewPicture(32, 32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(11, 9), QPointF(11, 23));
    p.drawLine(QPointF(21, 9), QPointF(21, 23));
    p.drawLine(QPointF(11, 16), QPointF(21, 16));
    return QPixmap::fromImage(image);
}

// The name above, the subtitle laid over the lower left and the emblem in the lower right
// corner, which the subtitle leaves free.
QPixmap BuiltInLogo() {
    QImage image = NewPicture(360, 120);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(56);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawText(QRectF(0, 0, 360, 70), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ORVANE"));
    const QColor red(0xC8, 0x10, 0x2E);
    p.fillRect(QRectF(0, 72, 360, 3), red);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    // The arcs below have radii of 10, 20 and 30 around this point and span 45 degrees to either
    // side of the horizontal, so the outermost reaches x = 320 of the 360 available.
    const QPointF centre(290, 98);
    p.drawEllipse(centre, 4, 4);
    p.setPen(QPen(red, 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    for (int radius = 10; radius <= 30; radius += 10)
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                  -45 * 16, 90 * 16);
    return QPixmap::fromImage(image);
}

// The names of the Linux stand-in's record are the kernel's, not Windows versions.
bool IsWindowsRecord(const SystemInformation::OSVersion& version) {
    // A record without a name also counts as a Windows one and is judged by its version numbers.
    return version.Name.isEmpty() || version.Name.startsWith(QLatin1String("Windows"));
}

// Qt's own description of the system is preferred. Trimming the fallback avoids a stray blank when
// the name or the release is empty.
QString OtherSystemName(const SystemInformation::OSVersion& version) {
    const QString pretty = QSysInfo::prettyProductName();
    if (!pretty.isEmpty() && pretty != QLatin1String("Unknown")) return pretty;
    return (version.Name + QLatin1Char(' ') + version.Release).trimmed();
}

}  // namespace

// Takes the folder and the name without extension from the running program and hands them to the
// other constructor.
frmSplash::frmSplash(QWidget* parent)
    : frmSplash(QCoreApplication::applicationDirPath(),
                QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(), parent) {}

// The name is expected without its extension, as FindLogoFile appends ".bmp" to it. The logo must
// be found and the controls must exist before Load uses them.
frmSplash::frmSplash(const QString& programFolder, const QString& programFileName, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint),
      subtitle_(SubtitleOfProgram(programFileName)) {
    setObjectName(QStringLiteral("frmSplash"));
    logoFilename_ = FindLogoFile(programFolder, programFileName);
    CreateControls();
    Load();
}

void frmSplash::CreateControls() {
    setFont(Tahoma(8.25, false));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);
    setFixedSize(Px(kInnerWidth), Px(kDesignHeight));

    picCompany = new QWidget(this);
    picCompany->setObjectName(QStringLiteral("picCompany"));
    picCompany->setAutoFillBackground(true);
    QPalette band = picCompany->palette();
    band.setColor(QPalette::Window, Qt::black);
    band.setColor(QPalette::WindowText, Qt::white);
    picCompany->setPalette(band);
    picCompany->setGeometry(PxRect(QRect(0, 0, 4995, 615)));
    lblCompany = NewLabel(picCompany, "lblCompany", Tahoma(18, true));
    lblCompany->move(Px(660), Px(60));
    Image2 = NewLabel(picCompany, "Image2", font());
    Image2->setGeometry(PxRect(QRect(60, 60, 480, 480)));
    Image2->setPixmap(CompanyMark());

    for (const StepPicture& picture : kStepPictures)
        imgIconList.insert(QString::fromLatin1(picture.key),
                           QPixmap::fromImage(DrawStepPicture(picture)));

    imgLogo = NewLabel(this, "imgLogo", font());
    imgLogo->move(Px(840), Px(kLogoTop));
    imgLogo->setPixmap(BuiltInLogo());
    // The label is made exactly as large as the picture, because Load measures the logo by the
    // label, whether the picture is built in or from a file.
    imgLogo->resize(imgLogo->pixmap().size());

    lblProductName =
        NewLabel(this, "lblProductName", Tahoma(26.25, true), Qt::AlignRight | Qt::AlignVCenter);
    // Needs lblProductName, since the colour is applied to its palette.
    SetSubtitleColour(kDesignSubtitleColour);
    lblPlatformSP = NewLabel(this, "lblPlatformSP", Tahoma(9.75, true));
    lblPlatformSP->move(Px(45), Px(960));
    lblCopyright = NewLabel(this, "lblCopyright", font(), Qt::AlignRight | Qt::AlignVCenter);
    lblCopyright->setGeometry(PxRect(QRect(4500, 600, 3045, 255)));
    lblVersion =
        NewLabel(this, "lblVersion", Tahoma(15.75, true), Qt::AlignRight | Qt::AlignVCenter);
    lblVersion->move(Px(5280), Px(120));
    lblPlatform = NewLabel(this, "lblPlatform", Tahoma(12, true));
    lblPlatform->move(Px(60), Px(660));
    // A placeholder that stays if Load cannot name the system.
    lblPlatform->setText(QStringLiteral("Platform"));
    lblPlatform->adjustSize();
    lblStatus = NewLabel(this, "lblStatus", font(), Qt::AlignRight | Qt::AlignVCenter);
    lblStatus->setGeometry(PxRect(QRect(4620, 900, 2895, 255)));
    lblStatus->setText(QStringLiteral("Loading"));
}

// The order matters: the logo's size comes first, because the subtitle and the window height are
// computed from it.
void frmSplash::Load() {
    if (!logoFilename_.isEmpty() && FileSystemUtilities::FileExists(logoFilename_)) {
        QPixmap picture;
        // A file that exists but cannot be read as a picture leaves the built-in logo in place.
        if (picture.load(logoFilename_) && !picture.isNull()) {
            imgLogo->setPixmap(picture);
            imgLogo->resize(picture.size());
        }
    }
    const int logoWidth = imgLogo->width() * kTwipsPerPixel;
    const int logoHeight = imgLogo->height() * kTwipsPerPixel;
    // Two thirds of the spare width go to the left of the logo: one 5400 twips wide leaves 7650 -
    // 5400 = 2250, so it starts at 1500.
    logoTwips_ = QRect((kInnerWidth - logoWidth) * 2 / 3, kLogoTop, logoWidth, logoHeight);
    imgLogo->move(Px(logoTwips_.x()), Px(logoTwips_.y()));

    // White on the white window is invisible and is the starting point of the fade. After a fade
    // the colour reached is kept.
    if (!splashFaded_) SetSubtitleColour(kWhite);
    lblProductName->setText(subtitle_);
    PlaceSubtitle();
    lblProductName->raise();

    SetNumberIcons(numberIcons_);

    // A tool shows its splash before its start-up has read the program's identity: until then
    // the build's own version stands.
    const GeneralUtilities::AppInfo app = GeneralUtilities::App();
    // An empty EXEName is taken as the sign that the program's identity has not been read yet.
    lblVersion->setText(
        app.EXEName.isEmpty()
            ? VersionText(QCoreApplication::applicationVersion())
            : VersionText(QStringLiteral("%1.%2.%3").arg(app.Major).arg(app.Minor).arg(app.Revision)));
    lblVersion->adjustSize();
    // Wider fonts than the window was drawn with must not push the version off the window.
    const int versionRight = Px(kInnerWidth - 60);
    if (lblVersion->geometry().right() > versionRight)
        lblVersion->move(std::max(0, versionRight - lblVersion->width()), lblVersion->y());

    lblCompany->setText(QLatin1Char(' ') + app.CompanyName);
    lblCompany->adjustSize();
    // The black band follows the width of the company name, with 120 twips to spare on the right.
    picCompany->resize(lblCompany->x() + lblCompany->width() + Px(120), picCompany->height());

    lblCopyright->setText(app.LegalCopyright);

    const SystemInformation::OSVersion version = SystemInformation::GetOSVersionEx();
    const QString platform = IsWindowsRecord(version)
                                 ? WindowsPlatformName(version.PlatformId, version.MajorVersion,
                                                       version.MinorVersion, version.ProductType)
                                 : OtherSystemName(version);
    // Version numbers that WindowsPlatformName does not know give an empty text, and the label
    // then keeps its placeholder.
    if (!platform.isEmpty()) {
        lblPlatform->setText(platform);
        lblPlatform->adjustSize();
    }
    lblPlatformSP->setText(ServicePackText(version.ServicePack));
    lblPlatformSP->adjustSize();

    // Leaves the window without an icon row and at its lower height until a caller asks for icons.
    SetNumberIcons(0);
}

void frmSplash::PlaceSubtitle() {
    // The subtitle starts at 120 and ends 1755 twips before the logo's right edge, to keep clear
    // of the emblem. With the logo at 1500 and 5400 wide this gives 6900 - 1755 - 120 = 5025. A
    // very narrow logo gives 0, not a negative width.
    const int width = std::max(0, logoTwips_.x() + logoTwips_.width() - 1755 - 120);
    // The subtitle was drawn for Tahoma; a wider font gets smaller rather than cut.
    QFont font = Tahoma(26.25, true);
    const int widthPx = Px(width);
    // Goes down in steps of 0.75 from 26.25 to 8.25 points, at most 24 steps. At the smallest size
    // the loop ends even if the text is still too wide.
    while (font.pointSizeF() > 8.25 && QFontMetrics(font).horizontalAdvance(subtitle_) > widthPx)
        font.setPointSizeF(font.pointSizeF() - 0.75);
    lblProductName->setFont(font);
    const int height = QFontMetrics(font).height();
    // The label's lower edge is aligned with the logo's lower edge, so a smaller font moves the
    // top down and not the bottom up.
    lblProductName->setGeometry(Px(120), Px(logoTwips_.y() + logoTwips_.height()) - height, widthPx,
                                height);
}

// The place is worked out again, because the length of the new text decides the font size.
void frmSplash::SetSubtitle(const QString& subtitle) {
    subtitle_ = subtitle;
    lblProductName->setText(subtitle_);
    PlaceSubtitle();
}

// The colour holds red in its lowest byte, then green, then blue. It is remembered because
// FadeSubtitle starts from it.
void frmSplash::SetSubtitleColour(int colour) {
    subtitleColour_ = colour;
    int red = 0, green = 0, blue = 0;
    GeneralUtilities::SplitColour(colour, red, green, blue);
    QPalette palette = lblProductName->palette();
    palette.setColor(QPalette::WindowText, QColor(red, green, blue));
    lblProductName->setPalette(palette);
}

void frmSplash::SetInnerHeight(int twips) {
    innerHeight_ = twips;
    setFixedSize(Px(kInnerWidth), Px(twips));
}

// Counts outside 0 to 15 are brought into that range. Labels are created when first needed and
// then kept: a smaller count hides the surplus, and a larger one reuses them with the pictures
// they still hold.
void frmSplash::SetNumberIcons(int count) {
    const int n = std::clamp(count, 0, kMaxIcons);
    const int logoBottom = logoTwips_.y() + logoTwips_.height();
    if (n == 0) {
        for (QLabel* icon : imgIcon) {
            icon->clear();
            icon->hide();
        }
        for (QLabel* caption : lblIconDescription) caption->clear();
        // 1000 twips below the logo are enough without icons; a row of icons takes 1720.
        SetInnerHeight(logoBottom + 1000);
        numberIcons_ = 0;
        return;
    }
    // The height must be set before the layout is computed, since IconLayout measures upwards from
    // innerHeight_.
    SetInnerHeight(logoBottom + 1720);
    const QList<IconPlace> places = IconLayout(n, kInnerWidth, innerHeight_);
    // Labels are numbered from 1, in line with the index that SetIconInfo takes.
    while (imgIcon.size() < n) {
        const int index = imgIcon.size() + 1;
        QLabel* icon = NewLabel(this, "imgIcon", font(), Qt::AlignCenter);
        icon->setObjectName(QStringLiteral("imgIcon%1").arg(index));
        imgIcon << icon;
        QLabel* caption = NewLabel(this, "lblIconDescription", font(), Qt::AlignCenter);
        caption->setObjectName(QStringLiteral("lblIconDescription%1").arg(index));
        caption->setWordWrap(true);
        lblIconDescription << caption;
    }
    for (int i = 0; i < imgIcon.size(); ++i) {
        if (i < n) {
            imgIcon[i]->setGeometry(PxRect(places[i].icon));
            // Needed for new labels too: a child added to a window that is already visible stays
            // hidden until it is shown.
            imgIcon[i]->show();
            lblIconDescription[i]->setGeometry(PxRect(places[i].caption));
            lblIconDescription[i]->show();
        } else {
            imgIcon[i]->clear();
            imgIcon[i]->hide();
            lblIconDescription[i]->hide();
        }
    }
    numberIcons_ = static_cast<qint16>(n);
}

// Divides the width into equal cells and centres an icon and its caption in each. For 5 icons in
// 7650 twips a cell is 7530 / 5 = 1506: the first icon starts at (1506 - 480) / 2 + 60 = 573 and
// its caption, 1446 wide, at 90. The next caption starts at 1596, leaving 60 between them.
QList<frmSplash::IconPlace> frmSplash::IconLayout(int count, int innerWidth, int innerHeight) {
    QList<IconPlace> places;
    if (count <= 0) return places;
    const double cell = std::round((innerWidth - 120) / static_cast<double>(count));
    const double captionWidth = cell - 60;
    // Counted from the bottom: 90 of margin, 435 of caption and 480 of icon. In a window 4960 high
    // the icons start at 3955 and the captions at 4435.
    const int iconTop = innerHeight - 90 - kIconSize - kCaptionHeight;
    const int captionTop = innerHeight - 90 - kCaptionHeight;
    for (int i = 1; i <= count; ++i) {
        const double iconLeft = (cell - kIconSize) / 2 + cell * (i - 1) + 60;
        const double captionLeft = iconLeft + (kIconSize - captionWidth) / 2;
        places.append(
            {QRect(static_cast<int>(std::lround(iconLeft)), iconTop, kIconSize, kIconSize),
             QRect(static_cast<int>(std::lround(captionLeft)), captionTop,
                   static_cast<int>(captionWidth), kCaptionHeight)});
    }
    return places;
}

// The index counts from 1, and one outside the current number of icons is ignored, so
// SetNumberIcons has to come first.
void frmSplash::SetIconInfo(int index, const QString& pictureKey, const QString& caption) {
    if (index < 1 || index > numberIcons_) return;
    QLabel* icon = imgIcon[index - 1];
    const auto picture = imgIconList.constFind(pictureKey);
    // An unknown key keeps the picture already shown and changes only the caption.
    if (picture != imgIconList.constEnd()) icon->setPixmap(*picture);
    // Paints at once, as start-up work may keep the event loop from running for a while.
    icon->repaint();
    lblIconDescription[index - 1]->setText(caption);
    lastIconChangedIndex_ = static_cast<qint16>(index);
}

void frmSplash::SetCurrentAction(const QString& text) {
    lblStatus->setText(text);
    // Painted at once for the same reason as the step icons, so the text is visible before the
    // step it announces begins.
    lblStatus->repaint();
}

void frmSplash::Show() { show(); }

void frmSplash::Close() {
    // A window that is not visible is left alone, and closeEvent does not run for it.
    if (isVisible()) close();
}

void frmSplash::SetFloating(bool floating) {
    floating_ = floating;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, floating);
    if (flags == windowFlags()) return;
    // setWindowFlags would hide the window and place it anew; the native window takes the
    // change as it stands.
    overrideWindowFlags(flags);
    // Before the window has been shown there may be no native window yet; the flags stored above
    // are then used when it is created.
    if (QWindow* window = windowHandle()) window->setFlags(flags);
}

void frmSplash::FadeSubtitle() {
    // Activated can be queued by both showing and activating, and the wait below runs events, so a
    // second call may arrive during the fade. It finds fading_ set and leaves.
    if (splashFaded_ || fading_) return;
    fading_ = true;
    const QPointer<frmSplash> self(this);
    int colour = subtitleColour_;
    // The fade is over when a step changes nothing. From white, each component falls from 255 to
    // 43 in 43 steps of at most 5, with a pause of 0.01 s after each.
    for (int next = FadeStep(colour); next != colour; next = FadeStep(colour)) {
        colour = next;
        SetSubtitleColour(colour);
        DateTimeUtilities::Wait(0.01);
        if (!self) return;  // closed and deleted while the wait ran events
    }
    fading_ = false;
    splashFaded_ = true;
}

// Lowers each component by 5 but not past 43: 255 becomes 250, 45 becomes 43, and one at or below
// 43 stays. Colours that are already dark therefore end the fade at once.
int frmSplash::FadeStep(int colour) {
    int red = 0, green = 0, blue = 0;
    GeneralUtilities::SplitColour(colour, red, green, blue);
    const auto lower = [](int component) {
        return component > kFadeTarget ? std::max(kFadeTarget, component - 5) : component;
    };
    return lower(red) | (lower(green) << 8) | (lower(blue) << 16);
}

void frmSplash::Activated() {
    // Unattended start-ups are not to be held up by 0.43 s of colour nobody sees.
    if (Attendance::Attended()) FadeSubtitle();
    // Uses no member, since the window may have been deleted while the fade was waiting.
    QCoreApplication::processEvents();
}

// The call is queued so that the fade, which runs events itself, starts after this event has been
// delivered and not inside it.
bool frmSplash::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        QMetaObject::invokeMethod(this, hvGeneral::GuardedSlot(this, &frmSplash::Activated),
                                  Qt::QueuedConnection);
    return QWidget::event(event);
}

void frmSplash::showEvent(QShowEvent* event) {
    hvGeneral::Guarded([this] {
        // Only the first show places the window; later ones leave it where it is.
        if (!placed_) {
            placed_ = true;
            // Centres on the parent's top-level window if there is a parent, else on the free area
            // of the screen. Without either, the area is invalid and the window is not moved.
            const QRect area = parentWidget() ? parentWidget()->window()->frameGeometry()
                               : screen()     ? screen()->availableGeometry()
                                              : QRect();
            if (area.isValid()) move(area.center() - rect().center());
        }
        // A splash window is not always activated by the window manager; showing counts too.
        QMetaObject::invokeMethod(this, hvGeneral::GuardedSlot(this, &frmSplash::Activated),
                                  Qt::QueuedConnection);
    });
    QWidget::showEvent(event);
}

void frmSplash::closeEvent(QCloseEvent* event) {
    hvGeneral::Guarded([this] {
        // A window shown again after closing starts without icons. The faded state is kept, so the
        // subtitle does not fade a second time.
        SetNumberIcons(0);
        lastIconChangedIndex_ = 0;
    });
    event->accept();
}

void frmSplash::paintEvent(QPaintEvent* event) {
    hvGeneral::Guarded([this] {
        QPainter p(this);
        p.setPen(QColor(0x80, 0x80, 0x80));
        // A one pixel outline reaches one pixel beyond the rectangle's width and height, so
        // without the adjustment the right and lower edges would fall outside the window.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    });
}

QString frmSplash::SubtitleOfProgram(const QString& programFileName) {
    static const struct {
        const char* program;
        const char* subtitle;
    } kSubtitles[] = {
        {"orvanenet4", "Network"},
        {"cxprocessor4", "Audio Processor"},
        {"cxpodcastcreator4", "Podcast Creator"},
        {"cxmigration4", "Audio Migration"},
        {"orvanenetcgeditor4", "Cart Group Editor"},
    };
    // Case and a trailing ".exe" make no difference to the match. A program not in the table gets
    // an empty subtitle.
    const QString name = QFileInfo(programFileName).completeBaseName().toLower();
    for (const auto& entry : kSubtitles)
        if (name == QLatin1String(entry.program)) return QString::fromLatin1(entry.subtitle);
    return QString();
}

// The first existing file wins, and a picture named after the program comes before the shared
// ones: for "setup" the order is setup.bmp, tools.bmp, logo.bmp. An empty result leaves the
// built-in logo in use.
QString frmSplash::FindLogoFile(const QString& folder, const QString& programFileName) {
    if (folder.isEmpty()) return QString();
    QStringList names;
    if (!programFileName.isEmpty()) names << programFileName + QStringLiteral(".bmp");
    names << QStringLiteral("tools.bmp") << QStringLiteral("logo.bmp");
    const QDir dir(folder);
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        if (FileSystemUtilities::FileExists(path)) return path;
    }
    return QString();
}

QString frmSplash::VersionText(const QString& applicationVersion) {
    const QString text = applicationVersion.trimmed();
    const QStringList parts =
        (text.isEmpty() ? ProgramIdentity::BuildVersion() : text).split(QLatin1Char('.'));
    return QStringLiteral("Version %1.%2.%3")
        .arg(parts.value(0).toInt())
        .arg(parts.value(1).toInt())
        .arg(parts.value(2).toInt());
}

// Platform 1 is the Windows 95 family and platform 2 the NT family. From version 6 on, desktop and
// server editions share their numbers, so only product type 1, the workstation, tells them apart:
// 6.1 is Windows 7 with it and Windows Server 2008 R2 without. Other numbers give an empty text.
QString frmSplash::WindowsPlatformName(int platformId, int major, int minor, int productType) {
    const bool workstation = productType == 1;
    if (platformId == 1) {
        if (minor == 0) return QStringLiteral("Windows 95");
        if (minor == 10) return QStringLiteral("Windows 98");
        return QString();
    }
    if (platformId != 2) return QString();
    switch (major) {
        case 3:
            return QStringLiteral("Windows NT v3.") + QString::number(minor);
        case 4:
            return QStringLiteral("Windows NT v") + QString::number(major);
        case 5:
            return minor == 0 ? QStringLiteral("Windows 2000") : QStringLiteral("Windows XP/2003");
        case 6:
            switch (minor) {
                case 0:
                    return workstation ? QStringLiteral("Windows Vista")
                                       : QStringLiteral("Windows Server 2008");
                case 1:
                    return workstation ? QStringLiteral("Windows 7")
                                       : QStringLiteral("Windows Server 2008 R2");
                case 2:
                    return workstation ? QStringLiteral("Windows 8")
                                       : QStringLiteral("Windows Server 8");
            }
            return QString();
    }
    return QString();
}

// Keeps the part before the first NUL and then before the first comma, so "Service Pack 1, v.178"
// is shown as "Service Pack 1".
QString frmSplash::ServicePackText(const QString& servicePack) {
    // A text without its NUL terminator ends at its end: the records here are not fixed
    // buffers.
    const qsizetype nul = servicePack.indexOf(QChar(0));
    QString text = nul < 0 ? servicePack : servicePack.left(nul);
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma >= 0) text.truncate(comma);
    return text;
}

// Draws the picture afresh from the same table that fills imgIconList, so it needs no window. An
// unknown key gives a null image.
QImage frmSplash::IconPicture(const QString& key) {
    for (const StepPicture& picture : kStepPictures)
        if (key == QLatin1String(picture.key)) return DrawStepPicture(picture);
    return QImage();
}
