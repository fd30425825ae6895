/*
 * Three modal settings dialogs on one shared frame: the cart store's defaults, the playout folders
 * and the audio players. Each constructor fills a body from the current settings and passes it to
 * Finish, which adds the problem line and the buttons. OK runs the dialog's Apply, which either
 * refuses with a reason and leaves the dialog open, or takes the entries over and lets it close.
 * The cart and audio dialogs edit a copy and replace the caller's settings after a successful
 * save; the folder dialog checks every entry before setting any. A changed flag tells the caller
 * whether anything differs.
 */
#include "platform/controls/StandInSettingsDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QStyle>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "platform/audioengine/AudioSettings.h"
#include "platform/playout/CartrixSettings.h"
#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/Guard.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/registry/PrivateProfile.h"

namespace {

using hvGeneral::ConnectGuarded;

QSpinBox* NumberBox(QWidget* parent, int low, int high, int value, const QString& suffix = {}) {
    auto* box = new QSpinBox(parent);
    // A number beyond the range stops at its end; it never wraps round.
    box->setRange(low, high);
    box->setWrapping(false);
    // The range has to be set before the value: a new spin box runs from 0 to 99 and would cut a
    // sample rate of 44100 to 99.
    box->setValue(value);
    box->setSuffix(suffix);
    return box;
}

}  // namespace

// ---- The frame of the three -------------------------------------------------------------------

StandInDialog::StandInDialog(const QString& title, StandInPrompts prompts, QWidget* parent)
    : QDialog(parent), prompts_(std::move(prompts)) {
    // The controls come later, when the derived constructor calls Finish with its body.
    setWindowTitle(title);
}

// Call this once, at the end of building the body. Until then the problem line does not exist, and
// both Refuse and cmdOK_Click write to it.
void StandInDialog::Finish(QWidget* body) {
    auto* layout = new QVBoxLayout(this);
    // The stretch factor gives spare height to the body, not to the problem line or the buttons.
    layout->addWidget(body, 1);
    lblProblem = new QLabel(this);
    lblProblem->setWordWrap(true);
    lblProblem->setStyleSheet(QStringLiteral("color: #a00000"));
    layout->addWidget(lblProblem);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    cmdOK = buttons->button(QDialogButtonBox::Ok);
    cmdCancel = buttons->button(QDialogButtonBox::Cancel);
    // OK goes to the dialog's own handler and not straight to accept, because Apply may still
    // refuse and keep the dialog open.
    ConnectGuarded(buttons, &QDialogButtonBox::accepted, this, &StandInDialog::cmdOK_Click);
    ConnectGuarded(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// The last attempt's message and flag are cleared first, so a corrected second try is not reported
// with the old problem. The dialog closes only when Apply returns true.
void StandInDialog::cmdOK_Click() {
    lblProblem->clear();
    changed_ = false;
    if (Apply()) accept();
}

// Always returns false, so that Apply can report a problem and stop in one statement. The reason
// appears in the dialog and, when the caller gave a Warn function, through that too.
bool StandInDialog::Refuse(const QString& reason) {
    lblProblem->setText(reason);
    if (prompts_.Warn) prompts_.Warn(reason);
    return false;
}

// Returns the cleaned path of a folder that exists, or an empty string after Refuse has already
// told the operator why. Callers therefore just stop on an empty result. A missing folder can be
// created on the way, if the operator agrees.
QString StandInDialog::CheckedFolder(const QString& caption, const QString& text) {
    const QString trimmed = text.trimmed();
    // Tested before the text reaches the disk or is shown in a question.
    for (const QChar c : trimmed)
        if (c.category() == QChar::Other_Control) {
            Refuse(caption + QStringLiteral(": a folder name holds no control characters."));
            return {};
        }
    // Cleaning removes doubled and trailing separators and resolves dots: "D:/Carts/../Logs/"
    // becomes "D:/Logs".
    const QString folder = QDir::cleanPath(FileSystemUtilities::ForwardSlashes(trimmed));
    if (trimmed.isEmpty() || !QDir::isAbsolutePath(folder)) {
        Refuse(caption + QStringLiteral(": '%1' is not a full folder path.").arg(trimmed));
        return {};
    }
    if (QFileInfo(folder).isDir()) return folder;
    // Reached when the path is no folder, so anything that exists here is in the way and cannot be
    // created over.
    if (QFileInfo::exists(folder)) {
        Refuse(caption + QStringLiteral(": '%1' is a file, not a folder.").arg(folder));
        return {};
    }
    const QString question = QStringLiteral(
                                 "The folder '%1' cannot be found\n\nDo you want it to "
                                 "be created for you?")
                                 .arg(folder);
    // Without an Ask function the answer counts as no, so nothing is created unasked.
    if (!prompts_.Ask || !prompts_.Ask(question)) {
        Refuse(caption + QStringLiteral(": the folder '%1' does not exist.").arg(folder));
        return {};
    }
    // The folder is made at once and stays on the disk even if a later entry is refused or the
    // dialog is then cancelled.
    if (!FileSystemUtilities::CreateFolder(folder)) {
        Refuse(caption + QStringLiteral(": the folder '%1' could not be created.").arg(folder));
        return {};
    }
    return folder;
}

// ---- The cart store's global settings ---------------------------------------------------------

namespace {

// The kinds of audio new carts are made in: the store's type code and its format tag.
struct StoreKind {
    const char* caption;
    int type;
    int tag;
    bool compressed;
};
// The dialog packs type and tag into one number as type * 1000 + tag, so a tag listed here must
// stay below 1000. MP3 gives 4 * 1000 + 85 = 4085, and dividing by 1000 gives back 4 with 85 left
// over.
constexpr StoreKind kStoreKinds[] = {
    {"WAV (PCM, 16 bit)", 2, 1, false},
    {"MP3", 4, 85, true},
    {"Ogg Vorbis", 8, 0, true},
    {"MP2", 32, 80, true},
};

// The normalise modes; any other stored number means none and is kept while "None" stays.
constexpr const char* kNormaliseModes[] = {"Peak", "RMS", "None"};

}  // namespace

CartrixSettingsDialog::CartrixSettingsDialog(CartrixSettings& settings, StandInPrompts prompts,
                                             QWidget* parent)
    : StandInDialog(QStringLiteral("Cartrix Settings (Global)"), std::move(prompts), parent),
      settings_(settings) {
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);

    auto* store = new QGroupBox(QStringLiteral("Cart Store"), body);
    auto* storeForm = new QFormLayout(store);
    // The folder shown is the one that holds the settings file.
    const QString folder = QFileInfo(settings.IniPath()).absolutePath();
    lblStoreFolder = new QLabel(QDir::toNativeSeparators(folder), store);
    lblStoreFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Read straight from the settings file; a missing entry counts as 0, the single folder.
    const bool separate =
        PrivateProfile::GetInt(QStringLiteral("Cartrix"), QStringLiteral("StoreCXExtendedMode"), 0,
                               settings.IniPath()) != 0;
    lblLayout = new QLabel(separate ? QStringLiteral("A folder for each 10,000 carts above 10,000")
                                    : QStringLiteral("One folder for the carts above 10,000"),
                           store);
    storeForm->addRow(QStringLiteral("Settings folder:"), lblStoreFolder);
    storeForm->addRow(QStringLiteral("Layout:"), lblLayout);
    storeForm->addRow(new QLabel(
        QStringLiteral("The folders and the layout are changed in Orvane File Locations."), store));
    layout->addWidget(store);

    const ::AudioFormat format = settings.DefaultFormat(0);
    auto* audio = new QGroupBox(QStringLiteral("Default Format of New Carts"), body);
    auto* audioForm = new QFormLayout(audio);
    cboFileType = new QComboBox(audio);
    for (const StoreKind& kind : kStoreKinds)
        cboFileType->addItem(QString::fromLatin1(kind.caption), kind.type * 1000 + kind.tag);
    // A kind this dialog does not offer stays as stored until the operator picks another.
    const int stored = format.TypeCode() * 1000 + format.FormatTag();
    // With the stored kind added when it is not offered, the search below always finds an entry.
    // Type 2 with tag 3 packs to 2003, which none of the four has, and so gets its own line.
    if (cboFileType->findData(stored) < 0)
        cboFileType->addItem(QStringLiteral("As stored (type %1, tag %2)")
                                 .arg(format.TypeCode())
                                 .arg(format.FormatTag()),
                             stored);
    cboFileType->setCurrentIndex(cboFileType->findData(stored));
    // A stored rate outside the limits is shown at the nearer end, and OK takes the value shown.
    txtSampleRate = NumberBox(audio, 8000, 192000, format.SampleRate(), QStringLiteral(" Hz"));
    cboChannels = new QComboBox(audio);
    cboChannels->addItem(QStringLiteral("Mono"), 1);
    cboChannels->addItem(QStringLiteral("Stereo"), 2);
    // Anything but one channel is shown as stereo.
    cboChannels->setCurrentIndex(format.Channels() == 1 ? 0 : 1);
    txtBitrate =
        NumberBox(audio, 8, 640, qBound(8, format.Bitrate(), 640), QStringLiteral(" kbit/s"));
    // A stored rate below 8, such as the 0 Apply writes for type 2, is shown as 128. Otherwise a
    // change to a compressed kind would start from the lowest rate, 8.
    if (format.Bitrate() < 8) txtBitrate->setValue(128);
    audioForm->addRow(QStringLiteral("File type:"), cboFileType);
    audioForm->addRow(QStringLiteral("Sample rate:"), txtSampleRate);
    audioForm->addRow(QStringLiteral("Channels:"), cboChannels);
    audioForm->addRow(QStringLiteral("Bit rate:"), txtBitrate);
    layout->addWidget(audio);

    auto* levels = new QGroupBox(QStringLiteral("Levels"), body);
    auto* levelsForm = new QFormLayout(levels);
    cboNormaliseMode = new QComboBox(levels);
    for (int mode = 0; mode < 3; ++mode)
        cboNormaliseMode->addItem(QString::fromLatin1(kNormaliseModes[mode]), mode);
    const int mode = settings.NormaliseMode();
    // Modes 0 and 1 are their own positions in the list; any other number selects "None", at
    // position 2.
    cboNormaliseMode->setCurrentIndex(mode == 0 || mode == 1 ? mode : 2);
    txtNormalisePercent =
        NumberBox(levels, 1, 100, settings.NormalisePercent(), QStringLiteral(" %"));
    txtExtroThreshold =
        NumberBox(levels, 0, 100, settings.ExtroThresholdPercent(), QStringLiteral(" %"));
    levelsForm->addRow(QStringLiteral("Normalise:"), cboNormaliseMode);
    levelsForm->addRow(QStringLiteral("Normalise to:"), txtNormalisePercent);
    levelsForm->addRow(QStringLiteral("Extro threshold:"), txtExtroThreshold);
    layout->addWidget(levels);
    layout->addStretch(1);
    Finish(body);

    // Connected after the boxes are filled, so filling them does not call the handler. The call by
    // hand below sets the first state.
    ConnectGuarded(cboFileType, &QComboBox::currentIndexChanged, this,
                   &CartrixSettingsDialog::ShowTypeControls);
    ConnectGuarded(cboNormaliseMode, &QComboBox::currentIndexChanged, this,
                   &CartrixSettingsDialog::ShowTypeControls);
    ShowTypeControls();
}

// Undoes the packing to get the type: 4085 / 1000 is 4, which leaves the bit rate open, while 2001
// / 1000 is 2, which closes it. The percentage is closed while no normalising is selected. Closed
// boxes keep their values.
void CartrixSettingsDialog::ShowTypeControls() {
    const int type = cboFileType->currentData().toInt() / 1000;
    txtBitrate->setEnabled(type != 2);
    txtNormalisePercent->setEnabled(cboNormaliseMode->currentIndex() != 2);
}

// Starts from the stored format and changes what the controls show, so that the rest of it
// survives. Nothing reaches the caller's settings until the format has proved valid and the file
// has been written.
bool CartrixSettingsDialog::Apply() {
    const ::AudioFormat old = settings_.DefaultFormat(0);
    const int chosen = cboFileType->currentData().toInt();
    ::AudioFormat format = old;
    // An unchanged kind must not be split again, because a stored tag of 1000 or more would not
    // come apart properly: type 2 with tag 65534 packs to 67534, which would split into type 67
    // and tag 534.
    if (chosen != old.TypeCode() * 1000 + old.FormatTag()) {
        format.SetTypeCode(chosen / 1000);
        format.SetFormatTag(chosen % 1000);
    }
    format.SetSampleRate(txtSampleRate->value());
    format.SetChannels(cboChannels->currentData().toInt());
    const bool pcm = format.TypeCode() == 2 && format.FormatTag() == 1;
    // PCM always gets 16 bits, another format of type 2 keeps its stored depth, and the compressed
    // kinds get 0.
    format.SetBitsPerSample(pcm ? 16 : (format.TypeCode() == 2 ? old.BitsPerSample() : 0));
    // Type 2 stores no bit rate, whatever the closed box still shows.
    format.SetBitrate(format.TypeCode() == 2 ? 0 : txtBitrate->value());
    if (!format.IsValid()) return Refuse(QStringLiteral("That audio format cannot be stored."));

    int mode = cboNormaliseMode->currentIndex();
    const int oldMode = settings_.NormaliseMode();
    // Keeps an unknown stored number while "None" stays selected: a stored 7 remains 7 and is no
    // change. Going from 0 or 1 to "None" stores 2.
    if (mode == 2 && oldMode != 0 && oldMode != 1) mode = oldMode;

    const bool change = !(format == old) || mode != oldMode ||
                        txtNormalisePercent->value() != settings_.NormalisePercent() ||
                        txtExtroThreshold->value() != settings_.ExtroThresholdPercent();
    // Closes the dialog without writing the file; the flag stays false, so the caller hears of no
    // change.
    if (!change) return true;
    // The copy takes the edits and is saved first. If the save fails, the caller's object still
    // holds what it held before, and the operator can try again.
    CartrixSettings edited = settings_;
    edited.SetDefaultFormat(format);
    edited.SetNormaliseMode(mode);
    edited.SetNormalisePercent(txtNormalisePercent->value());
    edited.SetExtroThresholdPercent(txtExtroThreshold->value());
    if (!edited.Save())
        return Refuse(QStringLiteral("The settings could not be written to '%1'.")
                          .arg(QDir::toNativeSeparators(settings_.IniPath())));
    settings_ = edited;
    changed_ = true;
    return true;
}

// ---- The playout file locations ---------------------------------------------------------------

FileLocationsDialog::FileLocationsDialog(PlaySysGeneral& general, int groups,
                                         StandInPrompts prompts, QWidget* parent)
    : StandInDialog(QStringLiteral("Orvane File Locations"), std::move(prompts), parent),
      general_(general),
      groups_(groups) {
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    // The groups are bits. Any bit other than the cart store's brings up the playout folders, and
    // the cart store's own bit brings up the table further down, so both parts can appear
    // together.
    if (groups & ~PlaySysGeneral::GroupCartStore) {
        auto* frame = new QGroupBox(QStringLiteral("Playout Folders"), body);
        auto* form = new QFormLayout(frame);
        txtDataFolder = FolderRow(form, QStringLiteral("Data folder:"), general.DataFolder());
        // Folder 4 is the log folder and folder 1 the support folder; Apply has to write under the
        // same numbers.
        txtLogFolder = FolderRow(form, QStringLiteral("Log folder:"), general.Folder(4));
        txtSupportFolder = FolderRow(form, QStringLiteral("Support folder:"), general.Folder(1));
        layout->addWidget(frame);
    }
    if (groups & PlaySysGeneral::GroupCartStore) {
        auto* frame = new QGroupBox(QStringLiteral("Cart Store Folders"), body);
        auto* inner = new QVBoxLayout(frame);
        chkSeparateFolders =
            new QCheckBox(QStringLiteral("A folder for each 10,000 carts above 10,000"), frame);
        chkSeparateFolders->setChecked(general.StoreFolders().ExtendedMode());
        inner->addWidget(chkSeparateFolders);
        // Blocks count from 1 and rows from 0, so block j is in row j - 1 here, in ShowLayout and
        // in Apply.
        grdStoreFolders = new QTableWidget(CartReference::Blocks, 2, frame);
        grdStoreFolders->setHorizontalHeaderLabels(
            {QStringLiteral("Carts"), QStringLiteral("Folder")});
        grdStoreFolders->verticalHeader()->hide();
        grdStoreFolders->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
        grdStoreFolders->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        for (int j = 1; j <= CartReference::Blocks; ++j) {
            // Each block covers 1000 carts: block 1 is 1-1000 and block 11 is (11 - 1) * 1000 + 1
            // = 10001 to 11000.
            const int first = (j - 1) * 1000 + 1;
            auto* carts = new QTableWidgetItem(QStringLiteral("%1-%2").arg(first).arg(first + 999));
            // Enabled but not editable. Apply also uses this text to name the row in its messages.
            carts->setFlags(Qt::ItemIsEnabled);
            grdStoreFolders->setItem(j - 1, 0, carts);
            grdStoreFolders->setItem(
                j - 1, 1,
                new QTableWidgetItem(QDir::toNativeSeparators(general.StoreFolders().Folder(j))));
        }
        inner->addWidget(grdStoreFolders);
        layout->addWidget(frame, 1);
        ConnectGuarded(chkSeparateFolders, &QCheckBox::toggled, this,
                       &FileLocationsDialog::ShowLayout);
        // The check box was set before it was connected, so the rows are adjusted once by hand.
        ShowLayout();
    }
    Finish(body);
}

// Shows the path with the system's own separators; Apply turns them back before it compares or
// stores the path.
QLineEdit* FileLocationsDialog::FolderRow(QFormLayout* form, const QString& caption,
                                          const QString& folder) {
    auto* box = new QLineEdit(QDir::toNativeSeparators(folder), this);
    box->setMaxLength(1024);
    form->addRow(caption, box);
    return box;
}

void FileLocationsDialog::ShowLayout() {
    // In one folder for the carts above 10,000, block 11's folder stands for all of them.
    const bool separate = chkSeparateFolders->isChecked();
    // Starts one past the first upper block, whose row stays editable in both layouts. The rows
    // below are greyed out in the single-folder layout but keep their text, which returns to use
    // when the box is ticked again.
    for (int j = CartReference::FirstUpperBlock + 1; j <= CartReference::Blocks; ++j) {
        QTableWidgetItem* item = grdStoreFolders->item(j - 1, 1);
        item->setFlags(separate ? Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsSelectable
                                : Qt::NoItemFlags);
    }
}

// Works in two passes. The first compares and checks every entry, and may stop with a refusal; the
// second hands over the results. A bad path in the last row therefore leaves the settings as they
// were, even when earlier rows were good.
bool FileLocationsDialog::Apply() {
    // Only folders the operator changed are checked: the defaults of an unused store may not
    // exist yet, and the store makes them when it first writes.
    struct Entry {
        QLineEdit* box;
        QString caption;
        QString old;
        // The setter is kept with its box and called in the second pass, once all the entries have
        // been checked.
        std::function<void(const QString&)> set;
    };
    QList<Entry> entries;
    if (txtDataFolder) {
        entries.append({txtDataFolder, QStringLiteral("Data folder"), general_.DataFolder(),
                        [this](const QString& f) { general_.SetDataFolder(f); }});
        entries.append({txtLogFolder, QStringLiteral("Log folder"), general_.Folder(4),
                        [this](const QString& f) { general_.SetFolder(4, f); }});
        entries.append({txtSupportFolder, QStringLiteral("Support folder"), general_.Folder(1),
                        [this](const QString& f) { general_.SetFolder(1, f); }});
    }
    QList<std::pair<qsizetype, QString>> changedFolders;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        // The typed text is brought into the form of the stored path before comparing, so
        // different separators or a trailing slash do not count as a change.
        const QString typed =
            QDir::cleanPath(FileSystemUtilities::ForwardSlashes(e.box->text().trimmed()));
        if (typed == e.old) continue;
        const QString folder = CheckedFolder(e.caption, e.box->text());
        // The operator has already been told the reason, and no setting has been touched so far.
        if (folder.isEmpty()) return false;
        // Remembers the position in the list together with the checked path, so that the right
        // setter is found later.
        changedFolders.append({i, folder});
    }
    ::StoreFolders table = grdStoreFolders ? general_.StoreFolders() : ::StoreFolders();
    if (grdStoreFolders) {
        // Layout and folders go into a copy of the table, which replaces the real one at the end.
        table.SetExtendedMode(chkSeparateFolders->isChecked());
        for (int j = 1; j <= CartReference::Blocks; ++j) {
            const QString text = grdStoreFolders->item(j - 1, 1)->text();
            const QString typed =
                QDir::cleanPath(FileSystemUtilities::ForwardSlashes(text.trimmed()));
            // Each row is compared with the table still in force, not with the copy being edited.
            if (typed == general_.StoreFolders().Folder(j)) continue;
            const QString folder = CheckedFolder(
                QStringLiteral("Carts %1").arg(grdStoreFolders->item(j - 1, 0)->text()), text);
            if (folder.isEmpty()) return false;
            table.SetFolder(j, folder);
        }
    }
    // The first line that alters the caller's settings; from here on nothing can refuse.
    for (const auto& [index, folder] : changedFolders) entries[index].set(folder);
    changed_ = !changedFolders.isEmpty();
    // Comparing the whole tables also notices a layout that was switched without any folder being
    // edited.
    if (grdStoreFolders && !(table == general_.StoreFolders())) {
        general_.StoreFolders() = table;
        changed_ = true;
    }
    return true;
}

// ---- The engine's audio settings --------------------------------------------------------------

AudioSettingsDialog::AudioSettingsDialog(AudioSettings& settings, QStringList devices,
                                         std::function<QString(int)> deviceFor,
                                         StandInPrompts prompts, QWidget* parent)
    : StandInDialog(QStringLiteral("Audio Settings"), std::move(prompts), parent),
      settings_(settings),
      devices_(std::move(devices)),
      deviceFor_(std::move(deviceFor)) {
    // The two lists remember each player's output and volume at position n - 1. SetRows fills the
    // rows from them and puts the rows' values back into them.
    for (int n = 1; n <= settings.NumberPlayers(); ++n) {
        outputs_.append(settings.PlayerOutput(n));
        volumes_.append(settings.PlayerVolume(n));
    }
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    auto* form = new QFormLayout;
    txtNumberPlayers =
        NumberBox(body, 1, AudioSettings::MaxPlayers, qMax(1, settings.NumberPlayers()));
    form->addRow(QStringLiteral("Number of players:"), txtNumberPlayers);
    txtBufferMs = NumberBox(body, AudioSettings::MinBufferMs, AudioSettings::MaxBufferMs,
                            settings.BufferMs(), QStringLiteral(" ms"));
    txtBufferMs->setSingleStep(250);
    form->addRow(QStringLiteral("Sound written ahead (buffer):"), txtBufferMs);
    layout->addLayout(form);
    // Starts without rows; the first call of SetRows adds them.
    grdPlayers = new QTableWidget(0, 3, body);
    grdPlayers->setHorizontalHeaderLabels(
        {QStringLiteral("Player"), QStringLiteral("Output"), QStringLiteral("Volume")});
    grdPlayers->verticalHeader()->hide();
    grdPlayers->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    grdPlayers->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    layout->addWidget(grdPlayers, 1);

    QString environment;
    // The environment variables are only explained to the operator here, as they can override the
    // choices in the table. Silence is tested first and hides the other messages.
    const QString null = qEnvironmentVariable("ORVANE_AUDIO_OUTPUT");
    const QString named = qEnvironmentVariable("ORVANE_AUDIO_DEVICE");
    if (null.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        environment = QStringLiteral(
            "ORVANE_AUDIO_OUTPUT=null: every player is silent, whatever "
            "its output.");
    else if (!named.isEmpty()) {
        // One player is asked about, since the message says the named device serves them all. The
        // function may be empty, and the name is then blank.
        const QString device = deviceFor_ ? deviceFor_(1) : QString();
        // Part of a name is enough and case is ignored, so "usb" finds "USB Speakers".
        environment = devices_.filter(named, Qt::CaseInsensitive).isEmpty()
                          ? QStringLiteral(
                                "ORVANE_AUDIO_DEVICE=%1 names no device: each player "
                                "plays to its output.")
                                .arg(named)
                          : QStringLiteral(
                                "ORVANE_AUDIO_DEVICE=%1: every player plays to '%2', "
                                "whatever its output.")
                                .arg(named, device);
    } else if (devices_.isEmpty())
        environment = QStringLiteral("No sound card output was found: the players are silent.");
    lblEnvironment = new QLabel(environment, body);
    lblEnvironment->setWordWrap(true);
    layout->addWidget(lblEnvironment);
    Finish(body);

    // The number was set before the signal is connected, so the first rows are made by hand. Later
    // changes of the number come through the signal.
    SetRows(txtNumberPlayers->value());
    ConnectGuarded(txtNumberPlayers, &QSpinBox::valueChanged, this, &AudioSettingsDialog::SetRows);
}

// Gives null for a player without a row. The callers use the result unchecked, so they ask for
// existing rows alone; the same holds for VolumeBox.
QComboBox* AudioSettingsDialog::OutputBox(int player) const {
    return qobject_cast<QComboBox*>(grdPlayers->cellWidget(player - 1, 1));
}

QSpinBox* AudioSettingsDialog::VolumeBox(int player) const {
    return qobject_cast<QSpinBox*>(grdPlayers->cellWidget(player - 1, 2));
}

// Brings the table to the given number of players without losing what was entered. The values on
// show are saved before the row count changes, because removing a row destroys its boxes. Going
// from 3 players to 2 and back to 3 gives player 3 the output and volume it had.
void AudioSettingsDialog::SetRows(int count) {
    // What the rows going away held comes back when they do.
    for (int n = 1; n <= grdPlayers->rowCount(); ++n) {
        // A player added since the dialog opened has no place in the lists yet. The rows are
        // visited in order, so one append makes exactly the position written below.
        if (n > outputs_.size()) {
            outputs_.append(n);
            volumes_.append(100);
        }
        outputs_[n - 1] = OutputBox(n)->currentData().toInt();
        volumes_[n - 1] = VolumeBox(n)->value();
    }
    const int old = grdPlayers->rowCount();
    grdPlayers->setRowCount(count);
    // Rows that were there already keep their boxes; only the new ones are built.
    for (int n = old + 1; n <= count; ++n) {
        // A player with nothing remembered starts on the output of its own number at full volume:
        // player 4 gets output 4 and 100 %.
        const int output = n <= outputs_.size() ? outputs_[n - 1] : n;
        const int volume = n <= volumes_.size() ? volumes_[n - 1] : 100;
        auto* caption =
            new QTableWidgetItem(n == 1 ? QStringLiteral("1 (Log Player)")
                                        : QStringLiteral("%1 (CG Player %2)").arg(n).arg(n - 1));
        caption->setFlags(Qt::ItemIsEnabled);
        grdPlayers->setItem(n - 1, 0, caption);
        auto* outputBox = new QComboBox(grdPlayers);
        outputBox->addItem(QStringLiteral("0: the default device"), 0);
        for (int d = 1; d <= devices_.size(); ++d)
            outputBox->addItem(QStringLiteral("%1: %2").arg(d).arg(devices_[d - 1]), d);
        // An output of a card that is not there now is kept; it plays on the default device.
        if (outputBox->findData(output) < 0)
            outputBox->addItem(QStringLiteral("%1: not present (the default device)").arg(output),
                               output);
        // The entry is sure to be found, since a number missing from the list was just added.
        outputBox->setCurrentIndex(outputBox->findData(output));
        grdPlayers->setCellWidget(n - 1, 1, outputBox);
        grdPlayers->setCellWidget(n - 1, 2,
                                  NumberBox(grdPlayers, 0, 100, volume, QStringLiteral(" %")));
    }
    // The output column as wide as its widest box, so that no device's name is cut.
    int widest = 0;
    for (int n = 1; n <= count; ++n) widest = qMax(widest, OutputBox(n)->sizeHint().width());
    const QHeaderView* header = grdPlayers->horizontalHeader();
    // These two columns are fitted first, because their widths are read in the sum below.
    grdPlayers->resizeColumnToContents(0);
    grdPlayers->resizeColumnToContents(2);
    // Adds the three columns, both frame edges, room for a scroll bar and 4 pixels to spare. With
    // columns of 90, 260 and 70, a frame of 1 and a bar of 16 that makes 90 + 260 + 70 + 2 + 16 +
    // 4 = 442.
    grdPlayers->setMinimumWidth(header->sectionSize(0) + widest + header->sectionSize(2) +
                                2 * grdPlayers->frameWidth() +
                                grdPlayers->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4);
}

// Collects the entries in a copy, so a refusal or a failed save leaves the caller's settings
// unchanged.
bool AudioSettingsDialog::Apply() {
    AudioSettings edited = settings_;
    const int count = txtNumberPlayers->value();
    edited.SetNumberPlayers(count);
    edited.SetBufferMs(txtBufferMs->value());
    for (int n = 1; n <= count; ++n) {
        const int output = OutputBox(n)->currentData().toInt();
        // Output 0 is allowed, being the default device; a negative number is refused.
        if (output < 0) return Refuse(QStringLiteral("Player %1 has no output.").arg(n));
        // The stored name has to follow the number. Output 0 clears it, and a device that is
        // present supplies its own. With two devices, a stored output 3 that was not changed keeps
        // its name, while a changed number beyond the list clears it.
        edited.SetPlayerOutput(n, output);
        // The name of a card that is not there now stays as it was stored.
        if (output == 0)
            edited.SetPlayerOutputName(n, QString());
        else if (output <= devices_.size())
            edited.SetPlayerOutputName(n, devices_[output - 1]);
        else if (output != settings_.PlayerOutput(n))
            edited.SetPlayerOutputName(n, QString());
        edited.SetPlayerVolume(n, VolumeBox(n)->value());
    }
    bool change = edited.NumberPlayers() != settings_.NumberPlayers() ||
                  edited.BufferMs() != settings_.BufferMs();
    // Runs only when the number of players is unchanged, so both sides have the same players to
    // compare. It stops at the first difference.
    for (int n = 1; n <= count && !change; ++n)
        change = edited.PlayerOutput(n) != settings_.PlayerOutput(n) ||
                 edited.PlayerOutputName(n) != settings_.PlayerOutputName(n) ||
                 edited.PlayerVolume(n) != settings_.PlayerVolume(n);
    // With nothing different the dialog closes and the profile is not written.
    if (!change) return true;
    if (!edited.SaveProfile())
        return Refuse(QStringLiteral("The audio settings of '%1' could not be saved.")
                          .arg(settings_.ProfileName()));
    // Reached after a successful save, so the caller's object and the saved profile take the new
    // values together.
    settings_ = edited;
    changed_ = true;
    return true;
}
