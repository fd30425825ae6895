/*
 * Declares a sample that asks its own split before the program's globals.
 */
#pragma once
#include "cSplit.h"

class cSample {
public:
    HDItemPtr Read(const QString& cart) const;
    void Poll();
    QString Name() const;

private:
    cSplit split_;
};
