#include "ProcessStateGuard.h"

#include "AudioBackend.h"
#include "Clock.h"
#include "ControlUtilities.h"
#include "GeneralUtilities.h"
#include "Hardware3_FN.h"
#include "ICommandProcessor.h"
#include "ILinkManager.h"
#include "ISplitsHost.h"
#include "LocalisationFN.h"
#include "MessageService.h"
#include "SystemInformation.h"
#include "Tools4_Common.h"
#include "cSettings.h"
#include "cSplit.h"
#include "cSplits.h"
#include "hvGeneral.h"

ProcessStateGuard::ProcessStateGuard() = default;

ProcessStateGuard::~ProcessStateGuard() {
    Reset();
    QLocale::setDefault(locale_);
}

void ProcessStateGuard::Reset() {
    // Engine and hardware first: what they point at is owned below them.
    Splits = nullptr;
    SetSplitsHost(nullptr);
    SetLinkManager(nullptr);
    SetCommandProcessor(nullptr);
    cSplits::SetSplitFactory({});
    cSplits::SetSplitDisplays(nullptr);
    cSplit::SetSettingsWindow({});
    cSettings::SetDialog({});
    cSettings::SetNetworkControlFactory({});
    LogFeatureEnabled = true;
    CartGroupFeatureEnabled = true;
    Hardware3_FN::HWCards = {};
    Hardware3_FN::HWCallBack = nullptr;
    Hardware3_FN::HWManager = nullptr;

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

    AudioBackend::SetOutputFactory(nullptr);
    AudioBackend::SetDecoderFactory(nullptr);
    ControlUtilities::SetPlacementStore({}, {});
    GeneralUtilities::SetDebugMode(0);
    SystemInformation::SetTestComputerName(QString());
    GeneralUtilities::SetDebugPath(QString());
    GeneralUtilities::SetApp(GeneralUtilities::AppInfo());
    Clock::UseSystemClock();
}
