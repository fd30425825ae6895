#include "frmSample.h"

#include "hvGeneral.h"

frmSample::frmSample(QWidget* parent) : QDialog(parent) {
    hvGeneral::ConnectGuarded(cmdOK, &QPushButton::clicked, this, &frmSample::cmdOK_Click);
    // connect(cmdCancel, ...) in a comment is not a connection.
    hvGeneral::ConnectGuarded(cmdCancel, &QPushButton::clicked, this, &frmSample::cmdCancel_Click);
    if (renderer_) disconnect(renderer_, nullptr, this, nullptr);
}
