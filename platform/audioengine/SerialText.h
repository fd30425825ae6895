#pragma once
#include <QHash>
#include <QString>

// The text form that the engine's objects serialise to: blank-separated `Name=Value` pairs
// whose values are percent-encoded UTF-8, so the text holds only letters, digits, "-._~%="
// and blanks. It carries no comma (lists of items are cut at commas), no XML special
// character and no line end, and pairs that a sender appends to it are simply not read.
namespace SerialText {

// Longest text a reader accepts; texts come from the network.
inline constexpr qsizetype MaxTextChars = 64 * 1024;

class Writer {
public:
    void Add(const char* name, const QString& value);
    void Add(const char* name, float value);
    void Add(const char* name, double value);
    void Add(const char* name, qint64 value);
    void Add(const char* name, int value) { Add(name, static_cast<qint64>(value)); }
    void Add(const char* name, bool value) { Add(name, static_cast<qint64>(value ? 1 : 0)); }
    QString Text() const { return text_; }

private:
    QString text_;
};

// Reads the pairs of a text. Each getter leaves `out` alone when the name is absent and
// returns false when the value is present but not of its kind; a reader collects failures in
// Ok().
class Reader {
public:
    // False for an over-long text or a piece that is not a pair.
    bool Parse(const QString& text);
    bool Has(const char* name) const { return pairs_.contains(QLatin1String(name)); }
    void Get(const char* name, QString& out);
    void Get(const char* name, float& out);
    void Get(const char* name, double& out);
    void Get(const char* name, qint32& out);
    void Get(const char* name, bool& out);
    bool Ok() const { return ok_; }

private:
    QHash<QString, QString> pairs_;
    bool ok_ = true;
};

}  // namespace SerialText
