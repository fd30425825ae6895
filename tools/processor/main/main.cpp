// CXProcessor4: the cart processor's main window. Besides the common switches of the cart
// tools, a batch can be given on the command line and run without questions:
//   /CSV=<file>          carts to add to the list (columns cart and, optionally, length)
//   /MONO, /STEREO       change the number of channels
//   /NORMALISE=<1..100>  normalise to that percentage (peak or RMS, as the cart store says);
//                        without a value to 100
//   /STRETCH             time-stretch each cart to its length in the list
//   /CONVERT=<format>    convert to a format text ("Type=4;Tag=85;Rate=44100;...")
//   /RUN                 run the audio batch at once and end; exit code 0 when every cart
//                        was processed, 1 when some were left in the list, 2 when the batch
//                        could not start
// A program that cannot start, a command line it refuses (ProcessorSwitches.h) and a batch
// that cannot start say why on stderr and in the application log and end with exit code 2
// (ToolStartup.h).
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
#include "tools/processor/ProcessorSwitches.h"
#include "common/hvGeneral.h"
#include "common/widgets/uPad.h"

namespace {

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
    // The whole command line is read before a cart is looked at: a switch it does not know or a
    // value the window would not take ends the program with nothing done.
    processor::ProcessorSwitches switches;
    QString why;
    if (!processor::ProcessorSwitches::Parse(QApplication::arguments().mid(1), switches, why)) return refuse(why);
    if (switches.convertGiven && !window.mclsAudioFormat.SetFormatString(switches.convert))
        return refuse(QStringLiteral("/CONVERT=") + switches.convert +
                      QStringLiteral(" is no format text (such as "
                                     "\"Type=4;Tag=85;Rate=44100;Channels=1;Bits=16;Kbps=128\")."));
    const QString& csv = switches.csv;
    const int listed = switches.csvGiven ? window.LoadCartList(csv) : 0;
    if (switches.run) {
        // What the window would ask or warn about before the batch, said here instead.
        if (listed == 0)
            return refuse(switches.csvGiven ? QStringLiteral("The list ") + csv +
                                                  QStringLiteral(" names no cart: it needs a \"cart\" "
                                                                 "column (or \"number\" or \"reference\").")
                                            : QStringLiteral("/RUN needs a list of carts: /CSV=<file>."));
        if (switches.stretch && !switches.mono)
            return refuse(QStringLiteral("/STRETCH needs /MONO: the time stretch works on mono audio only, so "
                                         "a stretched cart becomes mono."));
        if (switches.stretch && !HasListLengths(*window.Pad()))
            return refuse(QStringLiteral("/STRETCH needs the lengths to stretch to: the list ") + csv +
                          QStringLiteral(" has no \"length\" column with a length above 0."));
        // Nobody answers a question of this batch: what it would show goes to stderr.
        ToolStartup::EchoMessages();
    }
    if (switches.mono || switches.stereo) {
        window.chkConvertChannels->setChecked(true);
        (switches.mono ? window.optChannelsMono : window.optChannelsStereo)->setChecked(true);
    }
    if (switches.normalise) {
        window.chkNormalise->setChecked(true);
        window.txtNormalise->setText(QString::number(switches.percent));
    }
    window.chkTimeStretch->setChecked(switches.stretch);
    if (switches.convertGiven) window.chkConvert->setChecked(true);
    window.show();
    if (switches.run) {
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
