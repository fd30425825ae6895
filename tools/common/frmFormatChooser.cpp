/*
 * A dialog that builds an AudioFormat from four dependent lists. The position in the kind list is
 * also the index into AudioFormatChoices for the same type mask, so both must keep the same order.
 * FillKind rebuilds the other three lists for the chosen kind, and Format reads all four back.
 * ChooseFormat wraps this in one modal call.
 */
#include "tools/common/frmFormatChooser.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <algorithm>

#include "platform/multimedia/AudioFormatChoices.h"
#include "common/hvGeneral.h"

namespace {

// A value the list does not offer falls back to the first entry.
void Select(QComboBox* box, int value) {
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : 0);
}

}  // namespace

frmFormatChooser::frmFormatChooser(const ::AudioFormat& start, int typeMask, QWidget* owner)
    : QDialog(owner), typeMask_(typeMask) {
    setWindowTitle(QStringLiteral("Select Audio Format"));
    auto* layout = new QFormLayout(this);
    cboKind = new QComboBox(this);
    cboRate = new QComboBox(this);
    cboChannels = new QComboBox(this);
    cboBitrate = new QComboBox(this);
    int i = 0;
    for (const AudioFormatKind& kind : AudioFormatChoices(typeMask))
        cboKind->addItem(kind.name, i++);
    layout->addRow(QStringLiteral("Format:"), cboKind);
    layout->addRow(QStringLiteral("Sample rate:"), cboRate);
    layout->addRow(QStringLiteral("Channels:"), cboChannels);
    layout->addRow(QStringLiteral("Bit rate:"), cboBitrate);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addRow(buttons);
    hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::accepted, this, [this] { accept(); });
    hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::rejected, this, [this] { reject(); });
    const auto kinds = AudioFormatChoices(typeMask);
    // A kind with format tag 0 matches any tag of its type code. The loop does not stop at a
    // match, so the last matching kind wins; with no match the first kind stays selected.
    for (int k = 0; k < int(kinds.size()); ++k)
        if (kinds[size_t(k)].typeCode == start.TypeCode() &&
            (kinds[size_t(k)].formatTag == 0 || kinds[size_t(k)].formatTag == start.FormatTag()))
            cboKind->setCurrentIndex(k);
    // Filled from the start format before the signal is connected; otherwise choosing the kind
    // above would already refill the lists from boxes that are still empty.
    FillKind(start);
    // At this moment Format sees the new kind but the old rate, channels and bit rate, so those
    // choices survive wherever the new kind offers them too.
    hvGeneral::ConnectGuarded(cboKind, &QComboBox::currentIndexChanged, this, [this] { FillKind(Format()); });
}

void frmFormatChooser::FillKind(const ::AudioFormat& wanted) {
    const auto kinds = AudioFormatChoices(typeMask_);
    if (kinds.empty()) return;
    const AudioFormatKind& kind = kinds[size_t(std::max(0, cboKind->currentIndex()))];
    // Keeps the passing selections of the rebuild from reaching anything connected to these boxes.
    const QSignalBlocker a(cboRate), b(cboChannels), c(cboBitrate);
    cboRate->clear();
    for (const int rate : kind.sampleRates) cboRate->addItem(QStringLiteral("%1 Hz").arg(rate), rate);
    cboChannels->clear();
    for (const int channels : AudioFormatChannelChoices())
        cboChannels->addItem(channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"), channels);
    cboBitrate->clear();
    for (const int kbps : kind.bitrates) cboBitrate->addItem(QStringLiteral("%1 kbit/s").arg(kbps), kbps);
    cboBitrate->setEnabled(!kind.bitrates.empty());
    Select(cboRate, wanted.SampleRate());
    Select(cboChannels, wanted.Channels());
    // A format without a bit rate asks for 128, as when changing from a kind that has no bit rates
    // to one that has; if 128 is not offered, Select takes the first.
    Select(cboBitrate, wanted.Bitrate() > 0 ? wanted.Bitrate() : 128);
}

::AudioFormat frmFormatChooser::Format() const {
    ::AudioFormat format;
    const auto kinds = AudioFormatChoices(typeMask_);
    if (kinds.empty() || cboKind->currentIndex() < 0) return format;
    const AudioFormatKind& kind = kinds[size_t(cboKind->currentIndex())];
    format.SetTypeCode(kind.typeCode);
    // The tag is carried only for type code 2; for other kinds it is set to 0.
    format.SetFormatTag(kind.typeCode == 2 ? kind.formatTag : 0);
    format.SetSampleRate(cboRate->currentData().toInt());
    format.SetChannels(cboChannels->currentData().toInt());
    format.SetBitsPerSample(kind.typeCode == 2 && kind.formatTag == 17 ? 4 : 16);
    // A kind without bit rates gives 0, whatever the box still holds from the kind before.
    format.SetBitrate(kind.bitrates.empty() ? 0 : cboBitrate->currentData().toInt());
    return format;
}

bool frmFormatChooser::ChooseFormat(::AudioFormat& format, int typeMask, QWidget* owner) {
    frmFormatChooser chooser(format, typeMask, owner);
    if (chooser.exec() != QDialog::Accepted) return false;
    const ::AudioFormat chosen = chooser.Format();
    // The caller's format is written only after this check, so a cancelled or invalid choice
    // leaves it untouched.
    if (!chosen.IsValid()) return false;
    format = chosen;
    return true;
}
