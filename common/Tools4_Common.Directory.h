#pragma once
#include <QString>

#include "platform/audioengine/HDItemList.h"

class Contact;
class HVDirectory;
class PlaySysAudio;

// The short way of the windows and the command processor to the directory of users that the
// start-up opened (Tools4_Common::UserDirectory) and to a cart store. Each answers "no"
// (false, none) when the directory, the contact or the cart store is missing.
namespace Tools4_Common {

// Appends a record to the open directory's history log; false without a directory or when the
// record was not written.
bool AddHistoryRecord(qint32 recordType, qint32 subType, const QString& action,
                      const QString& details, qint32 result);
bool AddHistoryRecord(HVDirectory* directory, qint32 recordType, qint32 subType,
                      const QString& action, const QString& details, qint32 result);

// Whether the logged-in user may edit the cart. The cart is the leading number of the text
// ("12a" is cart 12, "abc" cart 0), rounded half to even; a number beyond 32 bits is no cart
// anybody may edit. A refusal with `showMessage` shows "You are not allowed to edit cart "
// followed by the text, with the warning icon.
bool CanEditCart(const QString& cart, bool showMessage);
bool CanDirectoryUserEditCart(const HVDirectory* directory, const QString& cart, bool showMessage);
bool CanContactEditCart(const Contact* contact, const QString& cart, bool showMessage);

// For a list cart (length 0, its first free text cart numbers separated by commas) a new list
// with each named cart read from the cart store (texts and audio information) in the order of
// the text, split at every comma without trimming; a cart the store cannot read is added as an
// entry without a cart. None for no cart, an empty text, a length other than 0 or no cart
// store.
HDItemListPtr GetCartsFromList(PlaySysAudio* cartStore, const HDItem* item);

// The text to speak for a cart: no program speaks carts, so always empty.
QString GetCartSpeechText(const HDItem* cart, int flag);

}  // namespace Tools4_Common
