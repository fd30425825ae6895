#pragma once

// The hardware manager as the profile routines reach it: the window that opens and polls the
// cards lives above this layer and registers itself as Service<IHardwareManager3>.
class IHardwareManager3 {
public:
    virtual ~IHardwareManager3() = default;
    // Loads the manager's (hidden) window unless it is loaded already.
    virtual void EnsureLoaded() = 0;
    // Closes what the last load opened, opens the cards of HWCards and starts polling; polls
    // do nothing while CheckingEnabled is false.
    virtual void LoadSettings(bool CheckingEnabled) = 0;
};
