/*
 * Cuts raw serial text into messages by the profile in force, and keeps the text buffers within a
 * fixed size. SetProfile compiles the profile's table into codes; the caller then appends text
 * with AppendBounded and calls Next until it returns false, each message being taken off the front
 * of the buffer. The buffers belong to the caller, while the reader keeps the profile, its codes
 * and one logging flag. Monitor text has its own pair, AppendMonitorText and TakeMonitorElements,
 * which uses none of the profile.
 */
#include "network/serialinput/cSerialPacketReader.h"

#include "platform/utility/Conversions.h"
#include "platform/utility/GeneralUtilities.h"

namespace {

constexpr Qt::CaseSensitivity kNoCase = Qt::CaseInsensitive;

QString Folded(const QString& key) { return key.toCaseFolded(); }

}  // namespace

// The blank put before the name makes it match as a whole word, so UID is not found inside GUID. A
// quoted value runs to the next quote, an unquoted one to the next blank, and either to the end of
// the element when that is absent. A missing attribute and an empty value both give an empty text.
QString cSerialPacketReader::AttributeValue(const QString& element, const QString& name) {
    const QString key = QLatin1Char(' ') + name + QLatin1Char('=');
    const qsizetype at = element.indexOf(key, 0, kNoCase);
    if (at < 0) return {};
    qsizetype begin = at + key.size();
    QChar stop = QLatin1Char(' ');
    if (begin < element.size() && element.at(begin) == QLatin1Char('"')) {
        stop = QLatin1Char('"');
        ++begin;
    }
    qsizetype end = element.indexOf(stop, begin);
    if (end < 0) end = element.size();
    return element.mid(begin, end - begin);
}

void cSerialPacketReader::SetProfile(int mode, const QString& startCode, const QString& endCode,
                                     qint16 packetLength, const QString& controlString) {
    // An unchanged profile keeps its compiled codes and unframedLogged_, so setting it again does
    // not repeat the log notice.
    if (mode == mode_ && startCode == start_ && endCode == end_ && packetLength == length_ &&
        controlString == table_)
        return;
    mode_ = mode;
    table_ = controlString;
    start_ = startCode;
    end_ = endCode;
    length_ = packetLength;
    unframedLogged_ = false;
    codes_.clear();
    // Entries are "key=code " in file order. Keys are matched whole, so that a short packet
    // never matches the tail of a longer key and carries out that entry's code.
    qsizetype at = 0;
    while (at < controlString.size()) {
        // An entry counts only with its closing blank: "A1=X B2=Y " gives two codes, but without
        // the last blank only A1 is kept.
        const qsizetype equals = controlString.indexOf(QLatin1Char('='), at);
        if (equals < 0) break;
        const qsizetype blank = controlString.indexOf(QLatin1Char(' '), equals + 1);
        if (blank < 0) break;
        const QString key = Folded(controlString.mid(at, equals - at));
        // The first entry of a repeated key wins, and keys differing only in case are the same
        // key.
        if (!key.isEmpty() && !codes_.contains(key))
            codes_.insert(key, controlString.mid(equals + 1, blank - equals - 1));
        at = blank + 1;
    }
}

// Folds the key as SetProfile did when storing it. An unknown key gives an empty text, which the
// callers take as no code.
QString cSerialPacketReader::Lookup(const QString& key) const {
    return codes_.value(Folded(key));
}

// The message is valid only when this returns true. On false the buffer may still have become
// shorter, as text that yields no message is dropped on the way.
bool cSerialPacketReader::Next(QString& buffer, Message& message) {
    if (mode_ == PacketMode) return NextPacket(buffer, message);
    if (mode_ == RCSMode) return NextRCS(buffer, message);
    return false;
}

void cSerialPacketReader::Log(const QString& text) {
    if (OnLog) OnLog(text);
}

void cSerialPacketReader::Discard(QString& buffer, qsizetype count, const char* reason) {
    Log(QStringLiteral("DISCARD : ") + buffer.left(count) + QStringLiteral(" : ") +
        QLatin1String(reason));
    buffer.remove(0, count);
}

bool cSerialPacketReader::NextPacket(QString& buffer, Message& message) {
    const bool hasStart = !start_.isEmpty();
    const bool hasEnd = !end_.isEmpty();
    if (!hasEnd && length_ <= 0) {
        // Such a profile never delimits a packet: the text stays (bounded) for a better profile.
        if (!buffer.isEmpty() && !unframedLogged_) {
            unframedLogged_ = true;
            Log(QStringLiteral("Serial profile has neither an end code nor a packet length; "
                               "serial text is not read"));
        }
        return false;
    }
    while (!buffer.isEmpty()) {
        if (hasStart) {
            // Noise before the start code goes first. When no start code is found nothing is
            // removed here, since the code may have arrived only in part.
            const qsizetype p = buffer.indexOf(start_, 0, kNoCase);
            if (p > 0) Discard(buffer, p, "PREVALID START CODE");
        }
        if (buffer.isEmpty()) return false;

        qsizetype packetLength = 0;
        if (hasEnd) {
            qsizetype e = buffer.indexOf(end_, 0, kNoCase);
            if (e < 0) return false;
            // An incomplete packet followed by a new one: the new one counts.
            while (hasStart && e >= 2) {
                // The search starts behind the packet's own start code and stops before the end
                // code. With start S and end E, "SASB1E" has its end at 5 and a second start at 2:
                // "SA" is discarded, the end moves to 3 and "SB1E" is the packet.
                const qsizetype again =
                    QStringView(buffer).left(e).indexOf(start_, start_.size(), kNoCase);
                if (again < 0) break;
                Discard(buffer, again, "NO END CODE");
                e -= again;  // the first end code, moved up
            }
            packetLength = e + end_.size();
        } else if (!hasStart) {
            // Fixed-length packets back to back.
            if (buffer.size() < length_) return false;
            packetLength = length_;
        } else {
            // The next start code shows whether this packet has its full length. With start S and
            // length 4, "SAB" waits, "SABC" is taken, and "SABSCDE" loses "SAB" because the next
            // start is at 3, after which "SCDE" is read. Text longer than a packet with no second
            // start code is cleared.
            const qsizetype q = buffer.indexOf(start_, 1, kNoCase);
            if (q < 0) {
                if (buffer.size() < length_) return false;
                if (buffer.size() > length_) {
                    buffer.clear();
                    return false;
                }
                packetLength = length_;
            } else if (q == length_) {
                packetLength = length_;
            } else {
                Discard(buffer, q, "NOT IN PACKET");
                continue;
            }
        }

        const QString packet = buffer.left(packetLength);
        buffer.remove(0, packetLength);
        // A lone end code is no packet.
        if (packetLength - (hasEnd ? end_.size() : 0) < (hasEnd ? 1 : 2)) continue;
        // The packet is looked up with its start and end codes still on it, so the profile's keys
        // must contain them. An unknown packet is already off the buffer and the loop goes on to
        // the next.
        const QString code = Lookup(packet);
        if (code.isEmpty()) continue;
        message = Message();
        message.kind = Message::Kind::Code;
        message.Text = packet;
        message.Code = code;
        return true;
    }
    return false;
}

// The first character decides how much is taken. An incomplete element stays at the front and
// holds back what follows until more text arrives.
bool cSerialPacketReader::NextRCS(QString& buffer, Message& message) {
    while (!buffer.isEmpty()) {
        const QChar first = buffer.at(0).toUpper();
        message = Message();
        if (first == QLatin1Char('@')) {
            if (buffer.size() < 2) return false;
            message.Text = buffer.left(2);
            buffer.remove(0, 2);
            const QChar key = message.Text.at(1).toUpper();
            if (key == QLatin1Char('?')) {
                message.kind = Message::Kind::RangeToggle;
                return true;
            }
            // Lower-case keys act as their capitals.
            if (key >= QLatin1Char('A') && key <= QLatin1Char('T')) {
                message.kind = Message::Kind::CartGroupKey;
                // "@A" gives 1 and "@T" gives 20.
                message.Key = static_cast<qint16>(key.unicode() - u'A' + 1);
                return true;
            }
            // These keys are taken off the buffer and yield no message.
            if (key >= QLatin1Char('U') && key <= QLatin1Char('Y')) continue;
            message.Code = Lookup(message.Text);
            if (message.Code.isEmpty()) continue;
            message.kind = Message::Kind::Code;
            return true;
        }
        if (first == QLatin1Char('Y')) {
            if (buffer.size() < BreakCueLength) return false;
            message.Text = buffer.left(BreakCueLength);
            buffer.remove(0, BreakCueLength);
            double seconds = 0;
            // A time that is no time of the day would cue some other break: dropped.
            if (!GeneralUtilities::TimeTextToSeconds(message.Text.mid(2, 8), 2, seconds) ||
                seconds < 0 || seconds >= 86400) {
                Log(QStringLiteral("DISCARD : ") + message.Text + QStringLiteral(" : NO TIME"));
                continue;
            }
            message.kind = Message::Kind::BreakCue;
            message.Seconds = seconds;
            message.Offset = Conversions::LeadingNumber(message.Text.mid(11, 3));
            return true;
        }
        if (first == QLatin1Char('<')) {
            const qsizetype close = buffer.indexOf(QLatin1Char('>'));
            if (close < 0) return false;
            message.Text = buffer.left(close + 1);
            buffer.remove(0, close + 1);
            const QString word = message.Text.section(QLatin1Char(' '), 0, 0);
            // Other elements are dropped whole. The word ends at the first blank, so the name must
            // be followed by one to match.
            if (word.compare(QLatin1String("<MASTER"), kNoCase) != 0) continue;
            message.kind = Message::Kind::MasterIdentity;
            message.UID = AttributeValue(message.Text, QStringLiteral("UID"));
            return true;
        }
        // CR and anything else.
        buffer.remove(0, 1);
    }
    return false;
}

// Keeps the newest MaxBufferChars characters and returns how many were lost from the front. With
// room for 2 more, a text of 5 pushes out the 3 oldest; a text that fills the limit alone replaces
// the buffer.
qsizetype cSerialPacketReader::AppendBounded(QString& buffer, const QString& text) {
    if (text.size() >= MaxBufferChars) {
        const qsizetype dropped = buffer.size() + text.size() - MaxBufferChars;
        buffer = text.right(MaxBufferChars);
        return dropped;
    }
    const qsizetype over = buffer.size() + text.size() - MaxBufferChars;
    if (over > 0) buffer.remove(0, over);
    buffer += text;
    return qMax<qsizetype>(0, over);
}

void cSerialPacketReader::AppendMonitorText(QString& buffer, const QString& text) {
    QString normal = text;
    // CR LF has to go first, or the LF step would turn each pair into two CRs.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    normal.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    AppendBounded(buffer, normal);
    if (!buffer.contains(QLatin1Char('\b'))) return;
    // A backspace takes itself and the character before it.
    QString kept;
    kept.reserve(buffer.size());
    // Runs over the whole buffer, so a backspace can take a character that came with an earlier
    // call: "AB" followed by two backspaces and "C" leaves "C". One with nothing before it just
    // disappears.
    for (const QChar ch : std::as_const(buffer)) {
        if (ch != QLatin1Char('\b')) kept += ch;
        else if (!kept.isEmpty()) kept.chop(1);
    }
    buffer = kept;
}

QStringList cSerialPacketReader::TakeMonitorElements(QString& buffer) {
    QStringList elements;
    // Only a buffer that is nothing but elements is read; anything else waits for the close.
    if (!buffer.startsWith(QLatin1String("<Control "), kNoCase) ||
        !buffer.endsWith(QLatin1String("/>")))
        return elements;
    // Each element is returned without its closing "/>". As the buffer ends with one, the loop
    // leaves it empty.
    for (qsizetype close; (close = buffer.indexOf(QLatin1String("/>"))) >= 0;) {
        elements << buffer.left(close);
        buffer.remove(0, close + 2);
    }
    return elements;
}
