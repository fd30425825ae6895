#pragma once
#include <QString>

// The tag a split puts on a cart-group player after a cue or play: "GRP:" and the group
// number. Callers differ in how strictly they read it (as written, or in any case), so the
// tag says both.
class cCartGroupTag {
public:
    explicit cCartGroupTag(const QString& tag);

    static QString For(qint16 group);

    // Begins with "GRP:" in any case.
    bool Tagged() const { return tagged_; }
    // Begins with "GRP:" as written.
    bool Exact() const { return exact_; }
    // The whole number at the start of what follows "GRP:"; 0 without one or without the tag.
    qint32 Group() const { return group_; }
    // The tag, upper-cased, is that of the group and nothing more.
    bool Names(qint16 group) const;

private:
    QString upper_;
    bool tagged_ = false;
    bool exact_ = false;
    qint32 group_ = 0;
};
