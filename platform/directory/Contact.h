#pragma once
#include <QList>
#include <QString>
#include <limits>
#include <memory>

class HVDirectory;

// One range of cart numbers, both ends included.
struct CartRange {
    qint32 First = 0;
    qint32 Last = 0;
    bool operator==(const CartRange&) const = default;
};

// Every cart number there can be: the range of a user who may edit any cart.
inline constexpr CartRange kEveryCart{0, std::numeric_limits<qint32>::max()};

// Which carts a contact may edit: a list of ranges, kept in the order they were given.
class CartRights {
public:
    CartRights() = default;
    explicit CartRights(QList<CartRange> editable) : editable_(std::move(editable)) {}

    bool CanEditCart(qint32 cart) const;
    // The index (from 0) of the first range the contact may edit; -1 when it may edit none.
    int FirstEditableRange() const;
    const QList<CartRange>& EditableRanges() const { return editable_; }

    // "1-1000,5000-5999,7" as stored; false for a text that is not such a list (an empty text
    // is the empty list). A range written high to low is turned round; "ALL" (any case) is
    // kEveryCart, which Format writes as "ALL".
    static bool Parse(const QString& text, QList<CartRange>& ranges);
    static QString Format(const QList<CartRange>& ranges);

private:
    QList<CartRange> editable_;
};

class SettingsRights {
public:
    SettingsRights() = default;
    explicit SettingsRights(bool canEditSettings) : canEditSettings_(canEditSettings) {}
    // May change the playout system's settings.
    bool CanEditSettings() const { return canEditSettings_; }

private:
    bool canEditSettings_ = false;
};

// What the directory remembers for a contact between runs.
class ContactPreferences {
public:
    // The contact's current cart; empty when none was stored.
    QString CurrentCart() const { return currentCart_; }
    void SetCurrentCart(const QString& cart) { currentCart_ = cart; }

private:
    QString currentCart_;
};

// A user of the directory. Copies taken from the directory are snapshots: a change made by
// the administrator shows in the contacts the directory gives out afterwards.
class Contact {
public:
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case. It logs the contact in without a
    // password ("/UserGuid"), so it is a secret like one: never logged or shown.
    QString Guid() const { return guid_; }
    QString LoginName() const { return loginName_; }
    QString Name() const { return name_; }
    // The contact's own folder, for the programs' per-user files; no trailing separator.
    QString ContactFolder() const { return contactFolder_; }

    const ::CartRights& CartRights() const { return cartRights_; }
    const ::SettingsRights& SettingsRights() const { return settingsRights_; }
    const ::ContactPreferences& ContactPreferences() const { return preferences_; }

private:
    friend class HVDirectory;
    QString guid_;
    QString loginName_;
    QString name_;
    QString contactFolder_;
    ::CartRights cartRights_;
    ::SettingsRights settingsRights_;
    ::ContactPreferences preferences_;
};

using ContactPtr = std::shared_ptr<const Contact>;
