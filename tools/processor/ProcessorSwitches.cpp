/*
 * Checks a command line argument by argument against one table of switches and fills in the
 * batch's settings on the way. The table decides whether a switch may carry a value and also
 * supplies the wording of the refusals. Reading stops at the first fault; the test for
 * contradicting switches comes last. Switches that set no field here are still checked for form
 * and repetition.
 */
#include "tools/processor/ProcessorSwitches.h"

#include <QRegularExpression>

namespace processor {

namespace {

// Nothing refuses even a bare "=", Value demands text after it, and MaybeValue passes both tests
// in Parse.
enum class Takes { Nothing, Value, MaybeValue };

struct Known {
    const char* name;
    Takes takes;
    const char* form;  // as the refusal shows it
};

// The program's own switches, then the common ones of every cart tool (read by its start-up).
constexpr Known kSwitches[] = {
    {"/CSV", Takes::Value, "/CSV=<file>"},
    {"/MONO", Takes::Nothing, "/MONO"},
    {"/STEREO", Takes::Nothing, "/STEREO"},
    {"/NORMALISE", Takes::MaybeValue, "/NORMALISE=<1..100>"},
    {"/STRETCH", Takes::Nothing, "/STRETCH"},
    {"/CONVERT", Takes::Value, "/CONVERT=<format>"},
    {"/RUN", Takes::Nothing, "/RUN"},
    {"/Profile", Takes::Value, "/Profile=<name>"},
    {"/UserGuid", Takes::Value, "/UserGuid=<GUID>"},
    {"/DEBUG", Takes::MaybeValue, "/DEBUG"},
    {"/NOPREVCHECK", Takes::Nothing, "/NOPREVCHECK"},
    {"/SILENT", Takes::Nothing, "/SILENT"},
    {"/SCHEDULE", Takes::Nothing, "/SCHEDULE"},
    {"/IMPORT", Takes::MaybeValue, "/IMPORT"},
    {"/PLAYERS", Takes::Value, "/PLAYERS=<n>"},
};

QString KnownForms() {
    QStringList forms;
    for (const Known& k : kSwitches) forms << QLatin1String(k.form);
    return forms.join(QStringLiteral(", "));
}

// Case is ignored, so "/csv" finds "/CSV". The pointer leads into the static table; null means an
// unknown switch.
const Known* Find(const QString& name) {
    for (const Known& k : kSwitches)
        if (name.compare(QLatin1String(k.name), Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

// The window's box takes up to three digits and holds 1 to 100.
bool Percentage(const QString& text, int& percent) {
    // Three digits cannot overflow toInt. "000" matches here and is refused by the range below.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,3}$"));
    if (!digits.match(text).hasMatch()) return false;
    percent = text.toInt();
    return percent >= 1 && percent <= 100;
}

}  // namespace

bool ProcessorSwitches::Parse(const QStringList& arguments, ProcessorSwitches& switches, QString& why) {
    // Clears what an earlier call left. After a refusal the fields set before the fault remain, so
    // they count only with a true result.
    switches = ProcessorSwitches();
    QStringList seen;
    for (const QString& argument : arguments) {
        // The first "=" splits, so "/CSV=a=b.csv" gives the value "a=b.csv".
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = equals < 0 ? argument : argument.left(equals);
        const QString value = equals < 0 ? QString() : argument.mid(equals + 1);
        const Known* known = Find(name);
        if (!known) {
            why = QStringLiteral("\"") + argument + QStringLiteral("\" is no switch of this program; it knows ") +
                  KnownForms() + u'.';
            return false;
        }
        // From here on the table's spelling is used, so "/run" after "/RUN" is found as a
        // repetition.
        const QString canonical = QLatin1String(known->name);
        if (seen.contains(canonical)) {
            why = canonical + QStringLiteral(" is given twice.");
            return false;
        }
        seen << canonical;
        // Tested by the "=" and not by the value, so that "/RUN=" is refused too.
        if (known->takes == Takes::Nothing && equals >= 0) {
            why = canonical + QStringLiteral(" takes no value: \"") + argument + u'"';
            return false;
        }
        if (known->takes == Takes::Value && value.isEmpty()) {
            why = canonical + QStringLiteral(" needs a value: ") + QLatin1String(known->form);
            return false;
        }
        if (canonical == QLatin1String("/CSV")) {
            switches.csvGiven = true;
            switches.csv = value;
        } else if (canonical == QLatin1String("/MONO")) {
            switches.mono = true;
        } else if (canonical == QLatin1String("/STEREO")) {
            switches.stereo = true;
        } else if (canonical == QLatin1String("/NORMALISE")) {
            switches.normalise = true;
            // A bare /NORMALISE keeps the default of 100, while "/NORMALISE=" has an empty value
            // and is refused.
            if (equals >= 0 && !Percentage(value, switches.percent)) {
                why = QStringLiteral("\"") + argument +
                      QStringLiteral("\" is no percentage to normalise to: /NORMALISE takes a whole number "
                                     "from 1 to 100, as the window's box does.");
                return false;
            }
        } else if (canonical == QLatin1String("/STRETCH")) {
            switches.stretch = true;
        } else if (canonical == QLatin1String("/CONVERT")) {
            switches.convertGiven = true;
            switches.convert = value;
        } else if (canonical == QLatin1String("/RUN")) {
            switches.run = true;
        }
    }
    if (switches.mono && switches.stereo) {
        why = QStringLiteral("/MONO and /STEREO cannot both be given.");
        return false;
    }
    return true;
}

}  // namespace processor
