#pragma once
// A list of on/off settings under titled groups: each group a bold heading, each setting a
// check box with its caption. Settings are found again by their key, which the caller keeps
// unique over the whole list.
#include <QTreeWidget>

class uListSettings : public QTreeWidget {
    Q_OBJECT
public:
    explicit uListSettings(QWidget* parent = nullptr);

    // Appends a titled group at the end of the list.
    QTreeWidgetItem* AddGroup(const QString& key, const QString& caption);
    // Appends an on/off setting under the group; a null group appends it at the top level.
    QTreeWidgetItem* AddSetting(QTreeWidgetItem* group, const QString& key, const QString& caption,
                                bool value);
    // The setting's state; false for a key the list does not hold.
    bool Value(const QString& key) const;
    void SetValue(const QString& key, bool value);
    bool HasSetting(const QString& key) const;
    // Every group and setting removed.
    void ClearSettings();

private:
    QTreeWidgetItem* Find(const QString& key) const;
};
