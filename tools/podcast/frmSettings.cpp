/*
 * Lets the user edit where a podcast is published, its audio format and its temporary folder, and
 * changes the caller's settings object only once the entries are accepted. DisplaySettings runs
 * the whole cycle: Fill copies the settings into the widgets, exec shows the dialog, cmdOK_Click
 * checks and normalises the boxes, and WriteBack stores them. The outcome travels through
 * cancelled_ rather than the dialog's result code, so it has to be set before the dialog is
 * hidden. Confirm drives the same checks without showing anything. The chosen format is held in
 * workingFormat_ between Fill and WriteBack, because its label shows only a description.
 */
#include "tools/podcast/frmSettings.h"

#include "tools/common/frmFormatChooser.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/MessageService.h"
#include "tools/podcast/cPodcastCreator.h"
#include "platform/utility/Conversions.h"
#include "common/hvGeneral.h"

namespace podcast {

namespace {

// Returns void so that a void handler can warn and leave in a single return statement.
void Warn(const QString& text) { MessageService::Show(text, MessageService::Icon::Warning); }

// The port box's leading number made whole: "21a" is port 21, as the box's other numbers read.
qint64 PortOf(const QString& text) {
    // cmdOK_Click checks and WriteBack stores the port through this same reading, so both see the
    // same number. The result is wider than a port, so too large a value is still recognisable
    // when the range is tested.
    return Conversions::RoundHalfEven(Conversions::LeadingNumber(text));
}

}  // namespace

frmSettings::frmSettings(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Podcast Creator Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* destination = new QGroupBox(QStringLiteral("Destination Details:"), this);
    auto* form = new QFormLayout(destination);
    comboUploadType = new QComboBox(destination);
    // The item data, not the row index, is what DestinationType holds: 1 for ftp, 2 for a file
    // destination. Fill looks a row up by this number and WriteBack reads it back.
    comboUploadType->addItem(QStringLiteral("ftp://"), 1);
    comboUploadType->addItem(QStringLiteral("file:"), 2);
    form->addRow(QStringLiteral("Publish To:"), comboUploadType);
    txtDestination = new QLineEdit(destination);
    cmdBrowseDestination = new QPushButton(QStringLiteral("Browse"), destination);
    auto* destinationRow = new QHBoxLayout;
    destinationRow->addWidget(txtDestination, 1);
    destinationRow->addWidget(cmdBrowseDestination);
    lblPortNumberDesc = new QLabel(QStringLiteral("Port:"), destination);
    txtPortNumber = new QLineEdit(destination);
    txtPortNumber->setMaxLength(5);
    // The validator limits typing but does not settle the value: the box can still be empty, hold
    // 0, or hold a five-digit number above the range while being edited. cmdOK_Click therefore
    // tests 1 to 65535 again.
    txtPortNumber->setValidator(new QIntValidator(0, 65535, txtPortNumber));
    txtPortNumber->setFixedWidth(70);
    destinationRow->addWidget(lblPortNumberDesc);
    destinationRow->addWidget(txtPortNumber);
    form->addRow(QStringLiteral("Destination:"), destinationRow);
    chkFTPPassiveMode = new QCheckBox(QStringLiteral("Use FTP 'Passive' Mode"), destination);
    form->addRow(QString(), chkFTPPassiveMode);
    chkFTPSRequired = new QCheckBox(
        QStringLiteral("Always use TLS (FTPS); without it TLS is used when the server offers it"), destination);
    form->addRow(QString(), chkFTPSRequired);
    lblUserNameDesc = new QLabel(QStringLiteral("Username:"), destination);
    txtUsername = new QLineEdit(destination);
    form->addRow(lblUserNameDesc, txtUsername);
    lblPasswordDesc = new QLabel(QStringLiteral("Password:"), destination);
    txtPassword = new QLineEdit(destination);
    txtPassword->setEchoMode(QLineEdit::Password);
    form->addRow(lblPasswordDesc, txtPassword);
    auto* baseRow = new QHBoxLayout;
    baseRow->addWidget(new QLabel(QStringLiteral("http://"), destination));
    txtPublishedBaseLocation = new QLineEdit(destination);
    baseRow->addWidget(txtPublishedBaseLocation, 1);
    form->addRow(QStringLiteral("Published Base Path:"), baseRow);

    auto* formatGroup = new QGroupBox(QStringLiteral("Podcast Audio Format:"), this);
    auto* formatRow = new QHBoxLayout(formatGroup);
    lblAudioFormat = new QLabel(formatGroup);
    cmdChooseAudioFormat = new QPushButton(QStringLiteral("Choose"), formatGroup);
    formatRow->addWidget(lblAudioFormat, 1);
    formatRow->addWidget(cmdChooseAudioFormat);

    auto* tempGroup = new QGroupBox(QStringLiteral("Temporary Files Location:"), this);
    auto* tempRow = new QHBoxLayout(tempGroup);
    lblTempFiles = new QLabel(tempGroup);
    cmdBrowseTempFiles = new QPushButton(QStringLiteral("Choose"), tempGroup);
    tempRow->addWidget(lblTempFiles, 1);
    tempRow->addWidget(cmdBrowseTempFiles);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(destination);
    layout->addWidget(formatGroup);
    layout->addWidget(tempGroup);
    layout->addStretch(1);
    layout->addLayout(buttons);

    using hvGeneral::ConnectGuarded;
    // The activated signal comes only from a user's choice, not from setCurrentIndex, which is why
    // Fill calls comboUploadType_Click itself.
    ConnectGuarded(comboUploadType, &QComboBox::activated, this, [this] {
        comboUploadType_Click();
        cmdOK->setEnabled(true);
    });
    ConnectGuarded(cmdOK, &QPushButton::clicked, this, &frmSettings::cmdOK_Click);
    ConnectGuarded(cmdCancel, &QPushButton::clicked, this, [this] {
        cancelled_ = true;
        hide();
    });
    ConnectGuarded(cmdChooseAudioFormat, &QPushButton::clicked, this, &frmSettings::cmdChooseAudioFormat_Click);
    ConnectGuarded(cmdBrowseDestination, &QPushButton::clicked, this, [this] {
        const QString folder = hvGeneral::BrowseForFolder(
            this, QStringLiteral("Select the folder to save the Podcast files in"), txtDestination->text());
        // An empty result means no folder was picked, and the box keeps its text.
        if (!folder.isEmpty()) txtDestination->setText(folder);
    });
    ConnectGuarded(cmdBrowseTempFiles, &QPushButton::clicked, this, [this] {
        const QString folder = hvGeneral::BrowseForFolder(
            this, QStringLiteral("Select the folder to prepare Podcast files in"), lblTempFiles->text());
        if (!folder.isEmpty()) lblTempFiles->setText(folder);
    });
    for (QLineEdit* box : {txtDestination, txtPortNumber, txtUsername, txtPassword, txtPublishedBaseLocation})
        ConnectGuarded(box, &QLineEdit::textChanged, this, [this] { cmdOK->setEnabled(true); });
    cmdOK->setEnabled(false);
    resize(1000, 650);
}

// Builds the label text from the format's parts. A type with extension mp3, 44100 Hz, two channels
// and a bit rate of 128 gives "MP3, 44100 Hz, Stereo, 128 kbit/s"; a bit rate of 0 leaves the last
// part out.
QString frmSettings::FormatDescription(const AudioFormat& format) {
    QString text = cPodcastCreator::GetAudioTypeExtension(format.TypeCode()).toUpper();
    // A type without a known extension is shown by its number, for example "Type 7".
    if (text.isEmpty()) text = QStringLiteral("Type %1").arg(format.TypeCode());
    text += QStringLiteral(", %1 Hz, %2").arg(format.SampleRate()).arg(format.Channels() == 1 ? "Mono" : "Stereo");
    if (format.Bitrate() > 0) text += QStringLiteral(", %1 kbit/s").arg(format.Bitrate());
    return text;
}

// Fits the widgets to the destination type: Browse and the port box take turns in the same row,
// while the login and FTP options are only greyed. Nothing is cleared, so switching to a file
// destination and back keeps what was typed.
void frmSettings::comboUploadType_Click() {
    const bool ftp = comboUploadType->currentData().toInt() != 2;
    cmdBrowseDestination->setVisible(!ftp);
    lblPortNumberDesc->setVisible(ftp);
    txtPortNumber->setVisible(ftp);
    chkFTPPassiveMode->setEnabled(ftp);
    chkFTPSRequired->setEnabled(ftp);
    for (QWidget* w : {static_cast<QWidget*>(lblUserNameDesc), static_cast<QWidget*>(txtUsername),
                       static_cast<QWidget*>(lblPasswordDesc), static_cast<QWidget*>(txtPassword)})
        w->setEnabled(ftp);
}

void frmSettings::Fill(cPodcastCreator* settings) {
    cFilePublisher* publisher = settings->FilePublisher();
    const int index = comboUploadType->findData(publisher->DestinationType);
    // findData gives -1 for a type that is not in the list; the first row, ftp, is then selected.
    comboUploadType->setCurrentIndex(index < 0 ? 0 : index);
    comboUploadType_Click();
    chkFTPPassiveMode->setChecked(publisher->FTPPassiveMode);
    chkFTPSRequired->setChecked(publisher->FTPSRequired);
    txtDestination->setText(publisher->DestinationLocation);
    txtPortNumber->setText(QString::number(publisher->PortNumber));
    txtUsername->setText(publisher->UserName);
    txtPassword->setText(publisher->Password);
    txtPublishedBaseLocation->setText(publisher->PublishedBaseLocation);
    lblTempFiles->setText(settings->TempLocation);
    workingFormat_ = settings->AudioFormat();
    lblAudioFormat->setText(u' ' + FormatDescription(workingFormat_));
}

// Stores the widgets' values without checking them, apart from the port, so it belongs after a
// successful cmdOK_Click. Surrounding blanks are trimmed except in the password, where they may be
// significant.
void frmSettings::WriteBack(cPodcastCreator* settings) const {
    cFilePublisher* publisher = settings->FilePublisher();
    publisher->DestinationType = comboUploadType->currentData().toInt();
    publisher->DestinationLocation = txtDestination->text().trimmed();
    publisher->FTPPassiveMode = chkFTPPassiveMode->isChecked();
    publisher->FTPSRequired = chkFTPSRequired->isChecked();
    const qint64 port = PortOf(txtPortNumber->text());
    // A port out of range leaves the stored one alone, which matters for a file destination, whose
    // port cmdOK_Click does not check. Testing before the cast also prevents wrapping: 65557 would
    // become 21.
    if (port >= 1 && port <= 65535) publisher->PortNumber = quint16(port);
    publisher->UserName = txtUsername->text().trimmed();
    publisher->Password = txtPassword->text();
    publisher->PublishedBaseLocation = txtPublishedBaseLocation->text().trimmed();
    settings->TempLocation = lblTempFiles->text().trimmed();
    settings->AudioFormat() = workingFormat_;
}

// Returns true only when the entries were accepted and written; on false, including for a null
// pointer, WriteBack has not run.
bool frmSettings::DisplaySettings(cPodcastCreator* settings) {
    if (!settings) return false;
    Fill(settings);
    // Set before exec because Escape hides the dialog without passing through any handler here,
    // and that must count as cancelling.
    cancelled_ = true;
    exec();
    if (cancelled_) return false;
    WriteBack(settings);
    return true;
}

// Runs the OK checks on the present entries and reports whether they passed. It may rewrite the
// boxes as OK does, but it stores nothing; that is left to WriteBack.
bool frmSettings::Confirm() {
    cancelled_ = true;
    cmdOK_Click();
    return !cancelled_;
}

// Each failed check returns before cancelled_ is cleared, so the dialog stays open for correction.
// An accepted ftp entry such as server\shows ends up as server/shows/ in the box.
void frmSettings::cmdOK_Click() {
    QString destination = txtDestination->text();
    if (comboUploadType->currentData().toInt() == 1) {
        // The protocol comes from comboUploadType, so the destination holds just the server and
        // folder.
        if (destination.contains(QStringLiteral("//")))
            return Warn(QStringLiteral("You cannot include protocol information (i.e. ftp://) or any other "
                                       "'//' sequences in the destination"));
        destination.replace(u'\\', u'/');
        txtDestination->setText(destination);
        // An empty password is let through; only the user name and destination are required.
        if (destination.isEmpty() || txtUsername->text().isEmpty())
            return Warn(QStringLiteral("You must enter a Username and Destination for the Podcast!"));
        const qint64 port = PortOf(txtPortNumber->text());
        if (port < 1 || port > 65535)
            return Warn(QStringLiteral("You must enter the Port number that the FTP server is running on "
                                       "(1 to 65535)!"));
        QString server, folder;
        // Only the verdict counts here; server and folder are not used further. The text is
        // trimmed because WriteBack stores it trimmed.
        if (!cFilePublisher::SplitLocation(destination.trimmed(), server, folder))
            return Warn(QStringLiteral("The folder of the destination must lie below the folder the server "
                                       "logs you into: no '..', '.', wildcard or control characters"));
        if (!destination.endsWith(u'/')) txtDestination->setText(destination + u'/');
    } else {
        // D:\Podcasts becomes D:/Podcasts/. There is no double slash test in this branch, so a
        // network path like \\host\share is accepted.
        destination.replace(u'\\', u'/');
        txtDestination->setText(destination);
        if (destination.isEmpty()) return Warn(QStringLiteral("You must enter a Destination for the Podcast!"));
        if (!destination.endsWith(u'/')) txtDestination->setText(destination + u'/');
    }
    if (!txtPublishedBaseLocation->text().endsWith(u'/'))
        txtPublishedBaseLocation->setText(txtPublishedBaseLocation->text() + u'/');
    // The one place that marks the entries as accepted. Hiding the dialog then ends exec, and
    // DisplaySettings goes on to WriteBack.
    cancelled_ = false;
    hide();
}

void frmSettings::cmdChooseAudioFormat_Click() {
    if (!frmFormatChooser::ChooseFormat(workingFormat_, cPodcastCreator::OfferedTypeMask(), this)) return;
    lblAudioFormat->setText(u' ' + FormatDescription(workingFormat_));
    // Needed here because a label, unlike the text boxes, sends no textChanged signal that would
    // enable OK.
    cmdOK->setEnabled(true);
}

// Closing the window counts as Cancel. The event is ignored and the dialog merely hidden, which is
// enough to end exec and leaves the object usable for another DisplaySettings call.
void frmSettings::closeEvent(QCloseEvent* event) {
    cancelled_ = true;
    event->ignore();
    hide();
}

}  // namespace podcast
