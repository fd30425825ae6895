#pragma once
#include <memory>

#include "platform/directory/Contact.h"
#include "common/hvGeneral.h"

// The members of a directory contact that configured texts may read by name
// (hvGeneral::ExpandObjectTokens, "<PEP_CURRENTUSER_LoginName>"): LoginName, Name,
// ContactFolder and CurrentCart, none with arguments. The GUID is not among them: it logs its
// contact in, so it never goes into a text that may be shown or sent.
class ContactTokens : public ITokenObject {
public:
    explicit ContactTokens(std::shared_ptr<const Contact> contact);
    bool ReadMember(const QString& name, const QVariantList& args, QVariant& value) const override;

private:
    std::shared_ptr<const Contact> contact_;
    TokenMemberTable table_;
};
