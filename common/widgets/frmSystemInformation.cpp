/*
 * Builds a plain-text report on the computer (name, operating system, kernel, processor, memory,
 * sound cards) and shows it in a read-only dialog with a Copy button. Collect drives the work:
 * each helper reads its own small system file through Lines, and those with named values pick them
 * out with Value. A file or value that can't be read becomes a "not known" text or is left out, so
 * one failure never drops the other lines. The dialog collects once, in its constructor, and Copy
 * takes the text shown then.
 */
#include "common/widgets/frmSystemInformation.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include "platform/utility/SystemInformation.h"
#include "platform/utility/TextFile.h"
#include "common/hvGeneral.h"

namespace {

const QString kUnknown = QStringLiteral("not known");
// The files read are small; more than this is not one of them.
constexpr qint64 kMostBytes = 1024 * 1024;

// A failed read gives an empty list, which callers treat like a file without the wanted lines.
// Paths must not start with a slash: QDir::filePath returns an absolute path unchanged, so the
// root would be ignored.
QStringList Lines(const QString& root, const QString& path) {
    QByteArray bytes;
    if (!TextFile::ReadBytes(QDir(root).filePath(path), bytes, kMostBytes)) return {};
    return QString::fromUtf8(bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The value of "NAME=value" or "Name : value" lines, quotes taken off.
QString Value(const QStringList& lines, const QString& name, QChar separator) {
    // The first match wins, which suits cpuinfo, where the same names come back for each
    // processor. Only the first separator splits the line, so a value may itself contain one.
    for (const QString& line : lines) {
        const qsizetype at = line.indexOf(separator);
        if (at < 0 || line.left(at).trimmed() != name) continue;
        QString value = line.mid(at + 1).trimmed();
        // The length check keeps a lone quote mark, which is both first and last character, from
        // being taken for a quoted value.
        if (value.size() >= 2 && (value.startsWith(u'"') || value.startsWith(u'\'')) &&
            value.endsWith(value.front()))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    // A missing name and an empty value look the same to callers.
    return QString();
}

QString OperatingSystem(const QString& root) {
    QStringList release = Lines(root, QStringLiteral("etc/os-release"));
    if (release.isEmpty()) release = Lines(root, QStringLiteral("usr/lib/os-release"));
    QString name = Value(release, QStringLiteral("PRETTY_NAME"), u'=');
    if (name.isEmpty()) name = Value(release, QStringLiteral("NAME"), u'=');
    return name.isEmpty() ? kUnknown : name;
}

// Asks the running kernel directly, so the root given to Collect has no effect here.
QString Kernel() {
    utsname names{};
    if (::uname(&names) != 0) return kUnknown;
    return QStringLiteral("%1 %2 (%3) %4")
        .arg(QString::fromLocal8Bit(names.sysname), QString::fromLocal8Bit(names.release),
             QString::fromLocal8Bit(names.machine), QString::fromLocal8Bit(names.version));
}

QString Processor(const QString& root) {
    const QStringList info = Lines(root, QStringLiteral("proc/cpuinfo"));
    QString model = Value(info, QStringLiteral("model name"), u':');
    if (model.isEmpty()) model = Value(info, QStringLiteral("Model"), u':');
    if (model.isEmpty()) model = Value(info, QStringLiteral("Hardware"), u':');
    // Counts the logical processors by their "processor" lines. The match is exact and
    // case-sensitive.
    qsizetype count = 0;
    for (const QString& line : info)
        if (line.section(u':', 0, 0).trimmed() == QLatin1String("processor")) ++count;
    if (model.isEmpty() && count == 0) return kUnknown;
    if (model.isEmpty()) model = kUnknown;
    // Eight "processor" lines and the model "ABC" give "8 x ABC"; with no such line the model
    // stands alone.
    return count > 0 ? QStringLiteral("%1 x %2").arg(count).arg(model) : model;
}

QString Memory(const QString& root) {
    const QStringList info = Lines(root, QStringLiteral("proc/meminfo"));
    const auto megabytes = [&](const QString& name) -> qint64 {
        const QString value = Value(info, name, u':');
        bool ok = false;
        // The value looks like "8192000 kB": the part before the space is divided by 1024, giving
        // 8000, with any fraction dropped. A missing entry fails the conversion and gives -1,
        // which can't be mistaken for a real 0.
        const qint64 kilobytes = value.section(u' ', 0, 0).toLongLong(&ok);
        return ok ? kilobytes / 1024 : -1;
    };
    const qint64 total = megabytes(QStringLiteral("MemTotal"));
    if (total < 0) return kUnknown;
    const qint64 available = megabytes(QStringLiteral("MemAvailable"));
    QString text = QString::number(total) + QStringLiteral(" MB");
    if (available >= 0) text += QStringLiteral(" (%1 MB available)").arg(available);
    return text;
}

// ALSA's cards: " 0 [PCH            ]: HDA-Intel - HDA Intel PCH" and a second line each.
QStringList SoundCards(const QString& root) {
    // Captures the card number and the text after "]:". A card's second line has no bracketed name
    // after a number, so it doesn't match and each card is listed once.
    static const QRegularExpression card(QStringLiteral("^\\s*(\\d+)\\s+\\[[^\\]]*\\]:\\s*(.*)$"));
    QStringList cards;
    for (const QString& line : Lines(root, QStringLiteral("proc/asound/cards"))) {
        const QRegularExpressionMatch match = card.match(line);
        if (match.hasMatch())
            cards << QStringLiteral("  Card %1: %2").arg(match.captured(1), match.captured(2).trimmed());
    }
    return cards;
}

}  // namespace

QString frmSystemInformation::Collect(const QString& root) {
    QStringList lines;
    lines << QStringLiteral("Computer name: ") + SystemInformation::ComputerName()
          << QStringLiteral("Operating system: ") + OperatingSystem(root)
          << QStringLiteral("Kernel: ") + Kernel()
          << QStringLiteral("Processor: ") + Processor(root)
          << QStringLiteral("Memory: ") + Memory(root);
    const QStringList cards = SoundCards(root);
    if (cards.isEmpty()) {
        lines << QStringLiteral("Sound cards: none found (ALSA lists no card)");
    } else {
        lines << QStringLiteral("Sound cards:") << cards;
    }
    return lines.join(QLatin1Char('\n'));
}

frmSystemInformation::frmSystemInformation(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmSystemInformation"));
    setWindowTitle(QStringLiteral("System Information"));
    auto* layout = new QVBoxLayout(this);
    txtInformation = new QPlainTextEdit(this);
    txtInformation->setObjectName(QStringLiteral("txtInformation"));
    txtInformation->setReadOnly(true);
    txtInformation->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtInformation->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    txtInformation->setPlainText(Collect());
    layout->addWidget(txtInformation);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdCopy = new QPushButton(QStringLiteral("&Copy"), this);
    cmdCopy->setObjectName(QStringLiteral("cmdCopy"));
    // Push buttons in a dialog are auto-default, so with the focus on Copy, Enter would press it;
    // this leaves Enter to Close.
    cmdCopy->setAutoDefault(false);
    cmdClose = new QPushButton(QStringLiteral("Close"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdClose->setDefault(true);
    buttons->addWidget(cmdCopy);
    buttons->addWidget(cmdClose);
    layout->addLayout(buttons);
    // For a message to support: the whole report on the clipboard.
    hvGeneral::ConnectGuarded(cmdCopy, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(txtInformation->toPlainText());
    });
    hvGeneral::ConnectGuarded(cmdClose, &QPushButton::clicked, this, [this] { accept(); });
    const QFontMetrics metrics(txtInformation->font());
    // Wide enough for 90 characters of the fixed font, but at most 900 pixels: at 8 pixels each
    // the width is 720, at 11 it is cut from 990 to 900.
    resize(qMin(900, metrics.horizontalAdvance(QString(90, u'x'))), metrics.lineSpacing() * 16 + 80);
}
