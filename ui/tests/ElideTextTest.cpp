/*
 * Checks where text is cut to a width, using a made-up measure so the expected results depend on
 * no font.
 */
#include <gtest/gtest.h>

#include "ui/ElideText.h"

namespace {

// Every character 10 wide, a W 30.
double FakeWidth(const QString& text) {
    double width = 0;
    for (const QChar ch : text) width += ch == QLatin1Char('W') ? 30 : 10;
    return width;
}

TEST(ElideText, KeepsWhatFitsAndMarksACutWithAnEllipsis) {
    const QString more(QChar(0x2026));
    // At 49, "Hel" and the ellipsis take 40, and a fourth letter would make 50; at 39, W and the
    // ellipsis already need 40.
    const struct {
        QString text;
        double width;
        QString shown;
    } cases[] = {
        {"Hello", 50, "Hello"},
        {"Hello", 49, "Hel" + more},
        {"Hello", 10, more},
        {"Hello", 9, ""},
        {"WHello", 39, more},
        {"", 10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ElideText::ToWidth(c.text, c.width, FakeWidth), c.shown)
            << c.text.toStdString() << " " << c.width;
}

}  // namespace
