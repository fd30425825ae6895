#include "frmMain.h"
#include "common/Tools4_Common.h"

// The program's wiring hands the store, the profile, the directory and the switches over.
void frmMain::Wire() {
    splits_->SetCartStore(CartStore);
    splits_->SetDirectory(UserDirectory);
    processor_->SetAudioSettings(GlobalAudioSettings);
    splits_->ReadSettings(ProfileName);
}
