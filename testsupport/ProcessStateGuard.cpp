/*
 * Puts process-wide state back by assigning fixed values rather than ones saved earlier. The
 * default locale is the exception: the guard's QLocale member copies it at construction. The
 * destructor runs the same static Reset that a test may call midway, then restores that locale,
 * which Reset cannot reach.
 */
#include "testsupport/ProcessStateGuard.h"

#include "platform/utility/Clock.h"
#include "platform/controls/ControlUtilities.h"
#include "platform/utility/GeneralUtilities.h"
#include "hardware/Hardware3_FN.h"
#include "common/LocalisationFN.h"
#include "common/MessageService.h"
#include "platform/utility/Service.h"
#include "platform/utility/SystemInformation.h"
#include "common/Tools4_Common.h"
#include "engine/cSettings.h"
#include "common/hvGeneral.h"

ProcessStateGuard::ProcessStateGuard() = default;

ProcessStateGuard::~ProcessStateGuard() {
    Reset();
    // Comes after Reset, so the saved locale stands whatever the calls in there did to the
    // default.
    QLocale::setDefault(locale_);
}

void ProcessStateGuard::Reset() {
    // Every registered service and hook (the engine's hosts, the factories and dialogs).
    ServiceRegistry::ResetAll();
    // Engine and hardware next: what they point at is owned below them.
    Hardware3_FN::HWCards = {};

    Tools4_Common::SetSplash(nullptr);
    Tools4_Common::SetProfileChooser({});
    Tools4_Common::SetProgramCommandLine(QString());
    Tools4_Common::ResetAppLog();
    CartStore.reset();
    PlayoutInterface.reset();
    GlobalAudioSettings.reset();
    UserDirectory.reset();
    ProfileName.clear();
    ProfileDataFolder.clear();
    SilentStart = false;
    LocalisationFN::ResetLocalisation();
    MessageService::SetPresenter({});
    hvGeneral::ResetDebugLogState();
    ControlUtilities::SetPlacementStore({}, {});
    GeneralUtilities::SetDebugMode(0);
    SystemInformation::SetTestComputerName(QString());
    GeneralUtilities::SetDebugPath(QString());
    GeneralUtilities::SetApp(GeneralUtilities::AppInfo());
    // Ends a time set with SetTestTime; after a mid-test Reset, a test needing it must set it
    // again.
    Clock::UseSystemClock();
}
