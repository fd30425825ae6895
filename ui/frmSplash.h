#pragma once
// The start-up's splash: the program's name, one caption per start-up stage and a status line.
#include <QLabel>
#include <QList>
#include <QWidget>

#include "Tools4_Common.h"

class frmSplash : public QWidget, public ISplash {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);
    void SetNumberIcons(int count) override;
    void SetIconInfo(int index, const QString& pictureKey, const QString& caption) override;
    void SetCurrentAction(const QString& text) override;
    void Show() override;
    void Close() override;

private:
    QList<QLabel*> icons_;
    QLabel* lblStatus = nullptr;
};
