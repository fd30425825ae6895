#include "ProcessStateGuard.h"

#include "Clock.h"
#include "ControlUtilities.h"
#include "GeneralUtilities.h"
#include "Hardware3_FN.h"
#include "LocalisationFN.h"
#include "MessageService.h"
#include "Service.h"
#include "SystemInformation.h"
#include "Tools4_Common.h"
#include "cSettings.h"
#include "hvGeneral.h"

ProcessStateGuard::ProcessStateGuard() = default;

ProcessStateGuard::~ProcessStateGuard() {
    Reset();
    QLocale::setDefault(locale_);
}

void ProcessStateGuard::Reset() {
    // Every registered service and hook (the engine's hosts, the factories and dialogs).
    ServiceRegistry::ResetAll();
    // Engine and hardware next: what they point at is owned below them.
    CartGroupFeatureEnabled = true;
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
    Clock::UseSystemClock();
}
