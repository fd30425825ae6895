/*
 * Turns a CSV file into a list of carts: the columns are settled first, then records are taken one
 * by one, and one that names no cart is dropped without failing the file.
 */
#include "tools/processor/CartListFile.h"

#include "platform/playout/CartReference.h"
#include "platform/utility/GeneralUtilities.h"
#include "common/cCSVFile.h"

namespace processor {

bool ReadCartListFile(const QString& path, QList<ListedCart>& carts) {
    carts.clear();
    cCSVFile csv;
    if (csv.OpenFile(path, QString()) != cCSVFile::NoError) return false;
    QStringList names = csv.Fields();
    QStringList record;
    if (names.join(QString()).trimmed().isEmpty()) {
        if (csv.ReadRecord(record) != cCSVFile::NoError) return false;
        names = record;
    }
    for (QString& name : names) name = name.trimmed().toLower();
    qsizetype cartColumn = -1;
    // The first of these names that exists wins, wherever its column stands: with both "number"
    // and "cart" present, "cart" is taken.
    for (const char* n : {"cart", "number", "reference"})
        if (cartColumn < 0) cartColumn = names.indexOf(QString::fromLatin1(n));
    const qsizetype lengthColumn = names.indexOf(QStringLiteral("length"));
    if (cartColumn < 0) return false;
    // A read error ends the list as the end of the file does; the carts read so far are kept.
    while (carts.size() < 32767 && csv.ReadRecord(record) == cCSVFile::NoError) {
        ListedCart listed;
        listed.cart = record.value(cartColumn).trimmed();
        if (CartReference::Parse(listed.cart) == 0) continue;
        const QString length = lengthColumn >= 0 ? record.value(lengthColumn).trimmed() : QString();
        double seconds = 0;
        if (!length.isEmpty())
            seconds = length.contains(QLatin1Char(':')) ? GeneralUtilities::TimeTextToSeconds(length, 1)
                                                        : length.toDouble();
        // Text that is no number converts to 0 and so means no length.
        listed.length = seconds > 0 && seconds < 86400 ? float(seconds) : 0.0f;
        carts.append(listed);
    }
    csv.CloseFile();
    return true;
}

}  // namespace processor
