#pragma once
// The audio format chooser of the cart tools: the kind of file, then its sample rate, channels
// and bit rate, from the choices the copy engine and the audio file library accept.
#include <QDialog>

#include "platform/audioengine/AudioFormat.h"

class QComboBox;

class frmFormatChooser : public QDialog {
    Q_OBJECT
public:
    // `typeMask`: the type codes offered as bits (0x7FFF every kind).
    frmFormatChooser(const ::AudioFormat& start, int typeMask, QWidget* owner = nullptr);
    ::AudioFormat Format() const;

    // Shows the chooser; true and `format` changed when the person chose one.
    static bool ChooseFormat(::AudioFormat& format, int typeMask, QWidget* owner = nullptr);

    QComboBox* cboKind = nullptr;
    QComboBox* cboRate = nullptr;
    QComboBox* cboChannels = nullptr;
    QComboBox* cboBitrate = nullptr;

private:
    void FillKind(const ::AudioFormat& wanted);
    int typeMask_;
};
