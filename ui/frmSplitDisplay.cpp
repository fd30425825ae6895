#include "frmSplitDisplay.h"

#include <QVBoxLayout>
#include <exception>

#include "DateTimeUtilities.h"
#include "cSplit.h"
#include "hvGeneral.h"

frmSplitDisplay::frmSplitDisplay(cSplit* split, qint16 splitNumber, QWidget* parent)
    : QWidget(parent), split_(split), splitNumber_(splitNumber) {
    auto* layout = new QVBoxLayout(this);
    lblName = new QLabel(this);
    QFont font = lblName->font();
    font.setBold(true);
    lblName->setFont(font);
    layout->addWidget(lblName);
    lstBreaks = new QListWidget(this);
    layout->addWidget(lstBreaks);
    if (split_) {
        connect(split_, &cSplit::CurrentBreakChanged, this, [this] { RefreshBreaks(true); });
        connect(split_, &cSplit::UpdateDisplay, this, &frmSplitDisplay::RefreshBreaks);
        connect(split_, &cSplit::SettingsChanged, this, [this] { RefreshBreaks(false); });
    }
    RefreshBreaks(true);
}

QStringList frmSplitDisplay::BreakLines() const {
    QStringList lines;
    for (int i = 0; i < lstBreaks->count(); ++i) lines << lstBreaks->item(i)->text();
    return lines;
}

void frmSplitDisplay::RefreshBreaks(bool JumpToCurrentBreak) {
    try {
        lstBreaks->clear();
        if (!split_) return;
        lblName->setText(split_->TXChainCode.isEmpty()
                             ? split_->SplitName
                             : split_->SplitName + QStringLiteral(" (") + split_->TXChainCode +
                                   QLatin1Char(')'));
        const qint16 current = split_->GetCurrentBreakIndex();
        for (qint16 index = 1; split_->GetBreakTime(index) >= 0; ++index) {
            const LogItemsPtr items = split_->GetBreak(index, 0, true);
            QString text = (index == current ? QStringLiteral("> ") : QStringLiteral("   ")) +
                           DateTimeUtilities::SecondsToText(split_->GetBreakTime(index), 2);
            for (int i = 1; items && i <= items->Count(); ++i)
                text += QStringLiteral("  ") + items->Item(i)->HDReference();
            lstBreaks->addItem(text);
            if (index == current) {
                QFont font = lstBreaks->item(lstBreaks->count() - 1)->font();
                font.setBold(true);
                lstBreaks->item(lstBreaks->count() - 1)->setFont(font);
            }
        }
        if (JumpToCurrentBreak && current >= 1 && current <= lstBreaks->count())
            lstBreaks->scrollToItem(lstBreaks->item(current - 1), QAbstractItemView::PositionAtTop);
    } catch (const std::exception& e) {
        hvGeneral::ShowProblem(QStringLiteral("frmSplitDisplay:RefreshBreaks"),
                               QString::fromUtf8(e.what()), true);
    }
}
