// Carts dropped on a break row go to the top of that break in this split's log.
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "ui/BreakEdit_FN.h"
#include "common/CartDragText.h"
#include "platform/controls/ControlUtilities.h"
#include "platform/audioengine/HDItemList.h"
#include "common/Tools4_Common.h"
#include "common/Tools4_Common.Directory.h"
#include "engine/cSplits.h"
#include "ui/frmSplitDisplay.h"
#include "common/hvGeneral.h"

namespace {

float TwipsOf(int pixels) {
    return static_cast<float>(pixels) * ControlUtilities::kTwipsPerPixel;
}

// The reference of a cart drag text; false when the data is not one (its first word differs).
bool DraggedCart(const QMimeData* data, QString& reference) {
    if (!data || !data->hasText()) return false;
    const QString text = data->text();
    if (text.section(QLatin1Char(' '), 0, 0) != QLatin1String(CartDragText::kFirstWord))
        return false;
    reference = CartDragText::Reference(text);
    return true;
}

}  // namespace

bool frmSplitDisplay::DragRowHasBreak(qint16 row) const {
    return row >= 1 && row < BreakRows.size() && BreakRows[row].BreakIndex >= 1;
}

bool frmSplitDisplay::picLog_OLEDragOver(const QMimeData* data, int y, bool leaving) {
    if (BreakRows.isEmpty()) return false;
    QString reference;
    // Qt's leave carries no data; the mark goes all the same.
    if (!leaving && !DraggedCart(data, reference)) return false;
    const bool copy = !leaving && CartDragText::NamesCart(data->text());
    qint16 row = 0;
    if (!leaving) {
        row = GetBreakRowAtY(TwipsOf(y));
        if (row == DragRow || row == 0) return copy;
    }
    if (DragRow > 0) {
        InvertDragMark(DragRow);
        DragRow = 0;
    }
    if (leaving || !DragRowHasBreak(row)) return copy;
    DragRow = row;
    InvertDragMark(DragRow);
    return copy;
}

bool frmSplitDisplay::picLog_OLEDragDrop(const QMimeData* data, int y) {
    if (BreakRows.isEmpty() || !clsSplit) return false;
    const qint16 row = GetBreakRowAtY(TwipsOf(y));
    if (!DragRowHasBreak(row)) return false;
    if (DragRow > 0) InvertDragMark(DragRow);
    DragRow = -1;

    QString reference;
    const std::shared_ptr<PlaySysAudio>& store = clsSplit->CartStore();
    if (!DraggedCart(data, reference) || reference.isEmpty() || !store) return false;
    const HDItemPtr cart = store->ReadItem(reference, HDItem::PartTexts | HDItem::PartAudio);
    if (!cart) return false;
    HDItemListPtr carts;
    if (cart->Length() > 0) {
        carts = std::make_shared<HDItemList>();
        carts->Add(cart);
    } else {
        carts = Tools4_Common::GetCartsFromList(store.get(), cart.get());
    }
    if (!carts || carts->Count() == 0) return false;

    const cSplit::BreakIndex index = BreakRows[row].BreakIndex;
    const LogItemsPtr items = clsSplit->GetBreak(index, 1, false);
    if (!items) return false;
    const float breakTime =
        items->Count() > 0 ? items->Item(1)->BreakTime() : clsSplit->GetBreakTime(index);
    const SDate breakDate{clsSplit->GetCurrentBreakDate().Day, breakTime};
    // A list cart's carts go in at the top in the order the list names them; a name the store
    // cannot read has no title or length to play and is left out.
    int position = 0;
    for (int i = 1; i <= carts->Count(); ++i) {
        const HDItemPtr each = carts->Item(i);
        if (!each) continue;
        const QString number = each->HDReference().isEmpty() ? reference : each->HDReference();
        items->Insert(BreakEdit_FN::MakeCartLine(number, each, breakDate), ++position);
    }
    if (position == 0) return false;

    float saveTime = breakTime;
    const bool saved = clsSplit->SaveBreakIntoLog(saveTime, items);
    // A split that refused (its break playing, a log copy running) keeps its log: the master
    // hears of edits only when there was one.
    if (saved && Splits) Splits->NotifyMasterBreaksChanged(SplitNumber());
    UpdateLogDisplay(false);
    return saved;
}

bool frmSplitDisplay::picLog_DragEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const bool copy = hvGeneral::Guarded(false, [&] {
                return picLog_OLEDragOver(drag->mimeData(), drag->position().toPoint().y(), false);
            });
            // Entering is taken for any text, so that the moves that follow reach the list.
            if (copy || (event->type() == QEvent::DragEnter && drag->mimeData()->hasText())) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::DragLeave:
            hvGeneral::Guarded([&] { picLog_OLEDragOver(nullptr, 0, true); });
            return true;
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const bool copied = hvGeneral::Guarded(false, [&] {
                return picLog_OLEDragDrop(drop->mimeData(), drop->position().toPoint().y());
            });
            drop->setDropAction(copied ? Qt::CopyAction : Qt::IgnoreAction);
            drop->setAccepted(copied);
            return true;
        }
        default:
            return false;
    }
}
