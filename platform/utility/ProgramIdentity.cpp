/*
 * Returns fixed texts; the version is a macro, so changing it takes a rebuild.
 */
#include "platform/utility/ProgramIdentity.h"

#include "OrvaneVersion.h"

namespace ProgramIdentity {

QString BuildVersion() { return QStringLiteral(ORVANE_VERSION); }
QString CompanyName() { return QStringLiteral("Halvane"); }
QString LegalCopyright() { return QStringLiteral("\u00A9 Halvane"); }

}  // namespace ProgramIdentity
