// CXProcessor4: the cart processor's main window. Besides the common switches of the cart
// tools, a batch can be given on the command line and run without questions:
//   /CSV=<file>          carts to add to the list (columns cart and, optionally, length)
//   /MONO, /STEREO       change the number of channels
//   /NORMALISE=<1..100>  normalise to that percentage (peak or RMS, as the cart store says)
//   /STRETCH             time-stretch each cart to its length in the list
//   /CONVERT=<format>    convert to a format text ("Type=4;Tag=85;Rate=44100;...")
//   /RUN                 run the audio batch at once and end; exit code 0 when every cart
//                        was processed, 1 when some were left in the list, 2 when the batch
//                        could not start
// A program that cannot start, and a batch that cannot start, say why on stderr and in the
// application log and end with exit code 2 (ToolStartup.h).
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include "common/widgets/CommonWidgets.h"
#include "common/GuardedApplication.h"
#include "platform/registry/ScratchSpace.h"
#include "tools/common/ToolStartup.h"
#include "tools/processor/frmMain.h"
#include "tools/processor/frmProcess.h"
#include "common/hvGeneral.h"
#include "common/widgets/uPad.h"

namespace {

QString SwitchValue(const QStringList& arguments, const QString& name, bool* present = nullptr) {
    for (const QString& argument : arguments) {
        if (argument.compare(name, Qt::CaseInsensitive) == 0) {
            if (present) *present = true;
            return QString();
        }
        if (argument.startsWith(name + QLatin1Char('='), Qt::CaseInsensitive)) {
            if (present) *present = true;
            return argument.mid(name.size() + 1);
        }
    }
    if (present) *present = false;
    return QString();
}

// Whether a cart of the list has a length to stretch to.
bool HasListLengths(const uPad& pad) {
    for (int i = 1; i <= pad.Count(); ++i)
        if (const HDItemPtr item = pad.Item(i); item && item->ListLength() > 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    ToolStartup::ChooseDisplay();
    GuardedApplication<QApplication> application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("CXProcessor4"));
    QApplication::setApplicationDisplayName(QString::fromLatin1(processor::frmMain::kTitle));
    CommonWidgets::Install();
    // What killed runs left in the scratch space goes before this run makes its own.
    ScratchSpace::Sweep();
    processor::frmMain window;
    if (!window.Startup()) return ToolStartup::Refuse(ToolStartup::Processor);
    const auto refuse = [](const QString& why) {
        ToolStartup::Tell(ToolStartup::Processor, why);
        return ToolStartup::kCouldNotStart;
    };
    const QStringList arguments = QApplication::arguments().mid(1);
    bool present = false;
    const QString csv = SwitchValue(arguments, QStringLiteral("/CSV"), &present);
    const int listed = present ? window.LoadCartList(csv) : 0;
    bool mono = false, stereo = false, stretch = false, run = false, normalise = false, convert = false;
    SwitchValue(arguments, QStringLiteral("/MONO"), &mono);
    SwitchValue(arguments, QStringLiteral("/STEREO"), &stereo);
    SwitchValue(arguments, QStringLiteral("/STRETCH"), &stretch);
    SwitchValue(arguments, QStringLiteral("/RUN"), &run);
    const QString percent = SwitchValue(arguments, QStringLiteral("/NORMALISE"), &normalise);
    const QString format = SwitchValue(arguments, QStringLiteral("/CONVERT"), &convert);
    if (run) {
        // What the window would ask or warn about before the batch, said here instead.
        if (listed == 0)
            return refuse(present ? QStringLiteral("The list ") + csv +
                                        QStringLiteral(" names no cart: it needs a \"cart\" "
                                                       "column (or \"number\" or \"reference\").")
                                  : QStringLiteral("/RUN needs a list of carts: /CSV=<file>."));
        if (stretch && !mono)
            return refuse(QStringLiteral("/STRETCH needs /MONO: the time stretch works on mono "
                                         "audio only, so a stretched cart becomes mono."));
        if (stretch && !HasListLengths(*window.Pad()))
            return refuse(QStringLiteral("/STRETCH needs the lengths to stretch to: the list ") +
                          csv + QStringLiteral(" has no \"length\" column with a length above 0."));
        // Nobody answers a question of this batch: what it would show goes to stderr.
        ToolStartup::EchoMessages();
    }
    if (mono || stereo) {
        window.chkConvertChannels->setChecked(true);
        (mono ? window.optChannelsMono : window.optChannelsStereo)->setChecked(true);
    }
    if (normalise) {
        window.chkNormalise->setChecked(true);
        window.txtNormalise->setText(processor::frmMain::ClampPercentText(percent.isEmpty() ? QStringLiteral("100") : percent));
    }
    window.chkTimeStretch->setChecked(stretch);
    if (convert) {
        if (!window.mclsAudioFormat.SetFormatString(format))
            return refuse(QStringLiteral("/CONVERT=") + format +
                          QStringLiteral(" is no format text (such as "
                                         "\"Type=4;Tag=85;Rate=44100;Channels=1;Bits=16;Kbps=128\")."));
        window.chkConvert->setChecked(true);
    }
    window.show();
    if (run) {
        int result = 2;
        hvGeneral::Guarded([&] {
            if (window.Pad()->Count() > 0 && window.StartAudioProcessing(true))
                result = window.Pad()->Count() == 0 ? 0 : 1;
        });
        window.close();
        return result;
    }
    return application.exec();
}
