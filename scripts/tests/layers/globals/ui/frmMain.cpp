#include "frmMain.h"

// The program's wiring hands the store over.
void frmMain::Wire() { splits_->SetCartStore(CartStore); }
