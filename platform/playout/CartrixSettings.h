#pragma once
#include <QString>
#include <functional>

#include "platform/audioengine/AudioFormat.h"
#include "platform/registry/SettingsTable.h"

// The cart store's global settings, shared by every computer that uses the store. They are
// kept in the store's "Cartrix.ini" (in the folder of block 1), section "Cartrix", beside the
// layout marker StoreCXExtendedMode:
//   DefaultFormat          AudioFormat::FormatString of new carts' audio
//   NormaliseMode          0 peak, 1 RMS, other: no normalisation (default 0)
//   NormalisePercent       default percentage to normalise to (default 100)
//   ExtroThresholdPercent  level that ends a cart's audio when its extro is searched (default 5)
class HDItem;

class CartrixSettings {
public:
    // The name, without folder and extension, of a file exported from the cart by a format:
    // "<REF>" (or "<CART>") the cart number, "<TITLE>" its title, "<ARTIST>" its first
    // artist, letters in any case, everything else as written; an empty format is "<REF>".
    // Characters that cannot stand in a file name ("/", "\", ":", "*", "?", '"', "<", ">",
    // "|", control characters) become "_", and a name that is empty, "." or ".." after that is
    // the cart number, so the name never leaves the folder it is put in.
    static QString ItemFileName(const HDItem& item, const QString& format);

    // Reads the settings file; missing or unreadable values keep their defaults.
    void Load(const QString& iniPath);
    // Writes every value in one rewrite, making the store's first folder when it is not
    // there yet; false when the file cannot be written.
    bool Save() const;
    QString IniPath() const { return iniPath_; }

    // The format of new carts; `index` is kept for the callers, who pass 0.
    ::AudioFormat DefaultFormat(int index = 0) const { return defaultFormat_; }
    void SetDefaultFormat(const ::AudioFormat& format) { defaultFormat_ = format; }
    int NormaliseMode() const { return normaliseMode_; }
    void SetNormaliseMode(int mode) { normaliseMode_ = mode; }
    int NormalisePercent() const { return normalisePercent_; }
    void SetNormalisePercent(int percent) { normalisePercent_ = qBound(1, percent, 100); }
    int ExtroThresholdPercent() const { return extroThresholdPercent_; }
    void SetExtroThresholdPercent(int percent) { extroThresholdPercent_ = qBound(0, percent, 100); }
    // This store keeps every cart's information in list files.
    bool UsesListFiles() const { return true; }

    // The settings dialog: true when the operator changed something. The window layer
    // installs it; without one the answer is false.
    using SettingsDialog = std::function<bool(CartrixSettings& settings)>;
    static void SetSettingsDialog(SettingsDialog dialog);
    bool EditSettings();

private:
    SettingsTable::Table SettingsRows(QString& format);

    QString iniPath_;
    ::AudioFormat defaultFormat_;
    int normaliseMode_ = 0;
    int normalisePercent_ = 100;
    int extroThresholdPercent_ = 5;
};
