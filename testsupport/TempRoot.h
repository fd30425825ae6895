#pragma once
// A fresh folder as ORVANE_ROOT for as long as the object lives; afterwards the variable is as
// it was and the folder is gone. A QTemporaryDir, so that a fixture that kept its root in one
// reads the same.
#include <QByteArray>
#include <QTemporaryDir>

class TempRoot : public QTemporaryDir {
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

private:
    bool hadRoot_ = false;
    QByteArray oldRoot_;
};
