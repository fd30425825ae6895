#include <QDateTime>
#include <optional>
#include <variant>

#include "platform/utility/DateTimeUtilities.h"
#include "hardware/Hardware3_FN.h"
#include "platform/utility/SystemInformation.h"
#include "platform/directory/HVDirectory.h"
#include "platform/playout/PlaySysGeneral.h"
#include "network/cCommandProcessor.h"
#include "common/hvGeneral.h"

using hvGeneral::DebugLog;

namespace {

using Conversions::FiniteLeadingNumber;
using Conversions::RoundHalfEven;

enum class Op { NotEqual, LessOrEqual, GreaterOrEqual, Equal, Less, Greater };

// A variable's value: a text or a number; none when the name is no variable.
using TestValue = std::variant<std::monostate, QString, qint64>;

QString OnOff(const QString& required) {
    static const QStringList on = {"ON", "SET", "ACTIVE", "1", "YES", "TRUE", "OK"};
    return on.contains(required) ? QStringLiteral("1") : QStringLiteral("0");
}

QString LogMode(const QString& required) {
    const QString value = required.trimmed();
    if (value == QLatin1String("AUTO") || value == QLatin1String("AUTOMATION"))
        return QStringLiteral("AUTO");
    if (value == QLatin1String("AUTOFADE") || value == QLatin1String("STANDBY")) return value;
    if (value == QLatin1String("LIVE") || value == QLatin1String("LIVEASSIST"))
        return QStringLiteral("LIVEASSIST");
    return QString(17, QLatin1Char('-'));
}

ContactPtr LoggedInContact(const HVDirectory* directory) {
    return directory ? directory->CurrentContact() : nullptr;
}

// The variable `name` (upper case) and, where the variable says so, the required value
// rewritten.
TestValue Variable(const QString& name, QString& required, const PlaySysGeneral* playout,
                   const HVDirectory* directory) {
    const QDateTime now = DateTimeUtilities::NowDateTime();
    const qint32 station = playout ? playout->StationId() : 0;
    if (name.startsWith(QLatin1String("LOGMODE"))) {
        required = LogMode(required);
        return QStringLiteral("STANDBY");
    }
    if (name.startsWith(QLatin1String("ORVANECOMPUTERID"))) return qint64(station);
    if (name.startsWith(QLatin1String("ORVANECOMPUTERNAME"))) {
        required = required.trimmed();
        const QStringList info = playout ? playout->GetComputerInfo(station) : QStringList();
        return info.isEmpty() ? QString() : info.first().trimmed().toUpper();
    }
    if (name.startsWith(QLatin1String("COMPUTERNAME"))) {
        required = required.trimmed();
        return SystemInformation::ComputerName().trimmed().toUpper();
    }
    if (name.startsWith(QLatin1String("LOGGEDIN"))) {
        required = OnOff(required);
        return qint64(LoggedInContact(directory) ? 1 : 0);
    }
    if (name.startsWith(QLatin1String("CURRENTUSER"))) {
        const ContactPtr contact = LoggedInContact(directory);
        return contact ? contact->LoginName() : QString(20, QLatin1Char('#'));
    }
    if (name == QLatin1String("ONAIR")) {
        required = OnOff(required);
        return qint64(0);
    }
    if (name.startsWith(QLatin1String("HARDWARE"))) {
        const qint64 n = RoundHalfEven(FiniteLeadingNumber(name.mid(8)));
        required = OnOff(required);
        if (n < 1 || n > HWMaxHardwareNo) return std::monostate();
        return qint64(Hardware3_FN::GetHardwareLine(static_cast<qint32>(n)).State ? 1 : 0);
    }
    if (name == QLatin1String("YEAR")) return qint64(now.date().year());
    if (name == QLatin1String("MONTH")) return qint64(now.date().month());
    if (name == QLatin1String("DAY")) return qint64(now.date().day());
    if (name == QLatin1String("WEEKDAY")) return qint64(now.date().dayOfWeek());
    if (name == QLatin1String("HOUR")) return qint64(now.time().hour());
    if (name == QLatin1String("MINUTE") || name == QLatin1String("MINUTES"))
        return qint64(now.time().minute());
    if (name == QLatin1String("SECOND") || name == QLatin1String("SECONDS"))
        return qint64(now.time().second());
    return std::monostate();
}

template <typename T>
bool Compare(const T& a, const T& b, Op op) {
    switch (op) {
        case Op::NotEqual:
            return a != b;
        case Op::LessOrEqual:
            return a <= b;
        case Op::GreaterOrEqual:
            return a >= b;
        case Op::Equal:
            return a == b;
        case Op::Less:
            return a < b;
        case Op::Greater:
            return a > b;
    }
    return false;
}

}  // namespace

qint32 cCommandProcessor::ProcessConditionalMacroCommand(const QString& CommandReference,
                                                         const QString& FullCommand,
                                                         bool SilentMode) {
    DebugLog(QStringLiteral("Start ProcessConditionalMacroCommand ") + FullCommand,
             hvGeneral::dbmNormal, hvGeneral::hvIndent);
    const auto leave = [](const QString& why) {
        DebugLog(QStringLiteral("Exit ProcessConditionalMacroCommand - ") + why,
                 hvGeneral::dbmNormal, hvGeneral::hvOutdent);
        return Fail;
    };
    if (FullCommand.left(2).toUpper() != QLatin1String("IF"))
        return leave(QStringLiteral("no IF statement "));
    const qsizetype close = FullCommand.indexOf(QLatin1Char(')'), 2);
    if (close < 0) return leave(QStringLiteral("no Condition"));
    const QString conditionText = FullCommand.mid(2, close - 2).trimmed();
    const QString command = FullCommand.mid(close + 1).trimmed();
    if (!conditionText.startsWith(QLatin1Char('(')))
        return leave(QStringLiteral("invalid Condition"));
    const QString condition = conditionText.mid(1).toUpper();

    static const std::pair<const char*, Op> operators[] = {
        {"<>", Op::NotEqual}, {"!=", Op::NotEqual}, {"<=", Op::LessOrEqual},
        {">=", Op::GreaterOrEqual}, {"=", Op::Equal}, {"<", Op::Less}, {">", Op::Greater}};
    std::optional<Op> op;
    QString name, required;
    for (const auto& [text, kind] : operators) {
        const qsizetype at = condition.indexOf(QLatin1String(text));
        if (at < 0) continue;
        op = kind;
        name = condition.left(at);
        required = condition.mid(at + qsizetype(qstrlen(text)));
        break;
    }
    // A condition that cannot be evaluated (no operator, no such variable, a line number
    // outside the table) fails: a mistyped condition must not run its command.
    if (!op) return leave(QStringLiteral("cannot evaluate Condition (no operator)"));
    const TestValue value = Variable(name, required, playout_.get(), directory_.get());
    if (std::holds_alternative<std::monostate>(value))
        return leave(QStringLiteral("cannot evaluate Condition (unknown variable ") + name +
                     QLatin1Char(')'));
    if (const QString* text = std::get_if<QString>(&value)) {
        if (text->isEmpty())
            return leave(QStringLiteral("cannot evaluate Condition (no value for ") + name +
                         QLatin1Char(')'));
        const QString a = text->toUpper();
        const QString b = required.toUpper();
        if (!Compare(a.compare(b, Qt::CaseSensitive), 0, *op))
            return leave(QStringLiteral("Failed Test (TestVal=") + a +
                         QStringLiteral(" - RequiredResult=") + b);
    } else {
        const qint64 number = std::get<qint64>(value);
        if (number < 0)
            return leave(QStringLiteral("cannot evaluate Condition (no value for ") + name +
                         QLatin1Char(')'));
        const double wanted = FiniteLeadingNumber(required);
        if (!Compare(static_cast<double>(number), wanted, *op))
            return leave(QStringLiteral("Failed Test (TestVal=") + QString::number(number) +
                         QStringLiteral(" - RequiredResult=") + QString::number(wanted));
    }
    qint32 result;
    if (command.toUpper() == QLatin1String("EXIT"))
        result = Exit;
    else
        result = ProcessMacroInternal(CommandReference, command, SilentMode, true);
    DebugLog(QStringLiteral("Finish ProcessConditionalMacroCommand"), hvGeneral::dbmNormal,
             hvGeneral::hvOutdent);
    return result;
}
