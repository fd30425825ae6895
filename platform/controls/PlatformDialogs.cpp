/*
 * Connects dialogs to libraries that hold no widgets, by registering functions they can call when
 * they need an operator. Install runs once the program wants windows; from then on each request
 * builds a dialog on the stack, runs it modally and returns its result. The settings requests
 * first ask whether anyone is there to answer.
 */
#include "platform/controls/PlatformDialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/utility/Attendance.h"
#include "platform/audioengine/AudioSettings.h"
#include "platform/playout/CartrixSettings.h"
#include "platform/utility/Guard.h"
#include "platform/directory/LogOnPrompt.h"
#include "platform/playout/PlaySysGeneral.h"
#include "platform/audioengine/PortAudioOutput.h"
#include "platform/profiles/ProfileLibrary.h"

namespace PlatformDialogs {

namespace {

// Returns the chosen profile's name, or an empty string on Cancel or when there is nothing to
// choose.
QString ShowChooser(const QStringList& profiles, const QString& suggested, QWidget* owner) {
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("Choose Profile"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Choose the profile to run with:"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->addItems(profiles);
    // Row 0 stands when nothing matches the suggestion. With "Day" and "Night" and the suggestion
    // "night", row 1 is selected, since case is ignored.
    int row = 0;
    for (int i = 0; i < profiles.size(); ++i) {
        if (profiles[i].compare(suggested, Qt::CaseInsensitive) == 0) row = i;
    }
    list->setCurrentRow(row);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // With no profiles the dialog can only be cancelled.
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!profiles.isEmpty());
    hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    hvGeneral::ConnectGuarded(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    hvGeneral::ConnectGuarded(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr) return {};
    return list->currentItem()->text();
}

// True when the operator confirmed a change.
bool Run(StandInDialog& dialog) { return dialog.exec() == QDialog::Accepted && dialog.Changed(); }

}  // namespace

// Each settings function keeps its own copy of the prompts, so the argument need not outlive this
// call.
void Install(StandInPrompts prompts) {
    SetDefaultLogOnPrompt(NewLogOnDialog);
    ProfileLibrary::SetDefaultChooser(ShowChooser);
    CartrixSettings::SetSettingsDialog([prompts](CartrixSettings& settings) {
        // Asked at each request, not once at installation, so the answer may change while the
        // program runs. The active window is likewise looked up just as the dialog needs an owner.
        if (!Attendance::Attended()) return false;
        CartrixSettingsDialog dialog(settings, prompts, QApplication::activeWindow());
        return Run(dialog);
    });
    PlaySysGeneral::SetFileLocationsDialog(
        [prompts](PlaySysGeneral& general, int groups, bool, bool) {
            if (!Attendance::Attended()) return false;
            FileLocationsDialog dialog(general, groups, prompts, QApplication::activeWindow());
            return Run(dialog);
        });
    AudioSettings::SetSettingsDialog([prompts](AudioSettings& settings, int) {
        if (!Attendance::Attended()) return false;
        // The devices are listed anew for each dialog, so one plugged in since the last opening
        // can show up.
        AudioSettingsDialog dialog(settings, PortAudioOutput::OutputDevices(),
                                   &PortAudioOutput::DeviceFor, prompts,
                                   QApplication::activeWindow());
        return Run(dialog);
    });
}

}  // namespace PlatformDialogs
