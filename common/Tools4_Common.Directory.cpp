/*
 * Answers whether a cart may be edited, adds history records and turns a list cart into its carts,
 * for callers that may have no directory open. The short forms supply UserDirectory and hand on to
 * the fuller ones. The edit question goes from the directory to its current contact and ends in
 * that contact's cart rights.
 */
#include "common/Tools4_Common.Directory.h"

#include <cmath>
#include <limits>

#include "platform/utility/Conversions.h"
#include "common/MessageService.h"
#include "common/Tools4_Common.h"

namespace Tools4_Common {

bool AddHistoryRecord(qint32 recordType, qint32 subType, const QString& action,
                      const QString& details, qint32 result) {
    return AddHistoryRecord(UserDirectory.get(), recordType, subType, action, details, result);
}

bool AddHistoryRecord(HVDirectory* directory, qint32 recordType, qint32 subType,
                      const QString& action, const QString& details, qint32 result) {
    if (directory == nullptr) return false;
    return directory->History()->AddRecord(recordType, subType, action, details, result, 0) != 0;
}

bool CanEditCart(const QString& cart, bool showMessage) {
    return CanDirectoryUserEditCart(UserDirectory.get(), cart, showMessage);
}

bool CanDirectoryUserEditCart(const HVDirectory* directory, const QString& cart, bool showMessage) {
    if (cart.isEmpty() || directory == nullptr) return false;
    return CanContactEditCart(directory->CurrentContact().get(), cart, showMessage);
}

bool CanContactEditCart(const Contact* contact, const QString& cart, bool showMessage) {
    // These refusals are silent even with showMessage set; the message below needs both a cart
    // text and a contact.
    if (cart.isEmpty() || contact == nullptr) return false;
    const auto number =
        Conversions::RoundHalfEvenTo<qint32>(Conversions::LeadingNumberAfterTabs(cart));
    // The number is tested before it is used, as it is empty when the value does not fit 32 bits.
    // 2.5 rounds to 2 and 3.5 to 4.
    const bool allowed = number && contact->CartRights().CanEditCart(*number);
    if (!allowed && showMessage) {
        MessageService::Show(QStringLiteral("You are not allowed to edit cart ") + cart,
                             MessageService::Icon::Warning, MessageService::Buttons::OK);
    }
    return allowed;
}

HDItemListPtr GetCartsFromList(PlaySysAudio* cartStore, const HDItem* item) {
    if (cartStore == nullptr || item == nullptr || item->Length() != 0) return nullptr;
    const QString text = item->Notes(1);
    if (text.isEmpty()) return nullptr;
    auto list = std::make_shared<HDItemList>();
    // An empty part is read like the others, so "12,,14" asks the store three times.
    for (const QString& part : text.split(u',')) {
        list->Add(cartStore->ReadItem(part, HDItem::PartTexts | HDItem::PartAudio), 1, 0, QString(),
                  0);
    }
    return list->Count() > 0 ? list : nullptr;
}

QString GetCartSpeechText(const HDItem* /*cart*/, int /*flag*/) { return QString(); }

}  // namespace Tools4_Common
