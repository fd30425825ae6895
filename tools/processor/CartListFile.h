#pragma once
// A list of carts from a CSV file, as the processor's list loads it: a column of cart numbers
// ("cart", "number" or "reference") and, optionally, a "length" column of seconds or a time
// text ("00:00:29.50"), the cart's target length. The column names come from a "#Fields:"
// header or else from the first line. Numbers that can name no cart are left out; lengths
// that are not above 0 or past a day read as none (0). At most 32767 carts.
#include <QList>
#include <QString>

namespace processor {

struct ListedCart {
    QString cart;
    float length = 0;
};

bool ReadCartListFile(const QString& path, QList<ListedCart>& carts);

}  // namespace processor
