/*
 * Parses a cart-group tag once, at construction, so that the queries read stored results.
 */
#include "engine/cCartGroupTag.h"

#include "platform/registry/IniDocument.h"

namespace {

const QString kPrefix = QStringLiteral("GRP:");

}  // namespace

// Members initialise in declaration order: upper_ must stay declared before tagged_, and tagged_
// before group_.
cCartGroupTag::cCartGroupTag(const QString& tag)
    : upper_(tag.toUpper()),
      tagged_(upper_.startsWith(kPrefix)),
      exact_(tag.startsWith(kPrefix)),
      group_(tagged_ ? IniDocument::LeadingInt(QStringView(tag).mid(kPrefix.size())) : 0) {}

QString cCartGroupTag::For(qint16 group) { return kPrefix + QString::number(group); }

bool cCartGroupTag::Names(qint16 group) const { return upper_ == For(group); }
