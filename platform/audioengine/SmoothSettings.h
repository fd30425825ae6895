#pragma once

// The engine's smoothing settings; the program only hands it the debug level.
class SmoothSettings {
public:
    int DebugMode() const { return debugMode_; }
    void SetDebugMode(int level) { debugMode_ = level; }

private:
    int debugMode_ = 0;
};
