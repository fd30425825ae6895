#pragma once
// What every program of the system says about itself: one version, from the build (the
// project's version), shown by About and the splash and sent in greetings; the maker's name
// and copyright text of the version information.
#include <QString>

namespace ProgramIdentity {

// "major.minor.revision".
QString BuildVersion();
QString CompanyName();
QString LegalCopyright();

}  // namespace ProgramIdentity
