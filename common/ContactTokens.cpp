/*
 * Lets texts read a contact's members by name, through a table of functions that the constructor
 * fills.
 */
#include "common/ContactTokens.h"

ContactTokens::ContactTokens(std::shared_ptr<const Contact> contact)
    : contact_(std::move(contact)) {
    // Without a contact the table stays empty.
    if (!contact_) return;
    // The functions hold a plain pointer; contact_ keeps the object alive for as long as table_
    // exists.
    const Contact* c = contact_.get();
    table_.Add(QStringLiteral("LoginName"), 0,
               [c](const QVariantList&) { return QVariant(c->LoginName()); });
    table_.Add(QStringLiteral("Name"), 0, [c](const QVariantList&) { return QVariant(c->Name()); });
    table_.Add(QStringLiteral("ContactFolder"), 0,
               [c](const QVariantList&) { return QVariant(c->ContactFolder()); });
    table_.Add(QStringLiteral("CurrentCart"), 0, [c](const QVariantList&) {
        return QVariant(c->ContactPreferences().CurrentCart());
    });
}

bool ContactTokens::ReadMember(const QString& name, const QVariantList& args,
                               QVariant& value) const {
    return table_.ReadMember(name, args, value);
}
