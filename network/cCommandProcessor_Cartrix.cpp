/*
 * Answers Fail to each call of ProcessCartrixCommand, whatever subcommand, parameters or silent
 * flag it gets.
 */
#include "cCommandProcessor.h"
#include "hvGeneral.h"

qint32 cCommandProcessor::ProcessCartrixCommand(const QString& SubCommand,
                                                const QString& Parameters, bool SilentMode) {
    Q_UNUSED(SubCommand);
    Q_UNUSED(Parameters);
    Q_UNUSED(SilentMode);
    return Fail;
}
