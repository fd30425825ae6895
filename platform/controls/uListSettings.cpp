/*
 * Builds a one-column tree whose rows carry their key in a data role of their own. The check box
 * itself holds a setting's state, so there is no second table to keep in step with the operator's
 * ticks. Value, SetValue and HasSetting all go through Find, which scans the rows on each call.
 */
#include "platform/controls/uListSettings.h"

#include <QHeaderView>

namespace {
constexpr int kKeyRole = Qt::UserRole + 1;
}

uListSettings::uListSettings(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(1);
    header()->hide();
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setIndentation(16);
}

QTreeWidgetItem* uListSettings::AddGroup(const QString& key, const QString& caption) {
    auto* group = new QTreeWidgetItem(this, {caption});
    group->setData(0, kKeyRole, key);
    // Leaving out the checkable flag is what lets Find tell a group, even an empty one, from a
    // setting at the top level.
    group->setFlags(Qt::ItemIsEnabled);
    QFont font = group->font(0);
    font.setBold(true);
    group->setFont(0, font);
    group->setExpanded(true);
    return group;
}

QTreeWidgetItem* uListSettings::AddSetting(QTreeWidgetItem* group, const QString& key,
                                           const QString& caption, bool value) {
    auto* item = group ? new QTreeWidgetItem(group, {caption}) : new QTreeWidgetItem(this, {caption});
    item->setData(0, kKeyRole, key);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(0, value ? Qt::Checked : Qt::Unchecked);
    if (group) group->setExpanded(true);
    return item;
}

// Returns the first match from the top, so a duplicate key further down is never reached. Only
// top-level rows and their direct children are searched.
QTreeWidgetItem* uListSettings::Find(const QString& key) const {
    for (int g = 0; g < topLevelItemCount(); ++g) {
        QTreeWidgetItem* top = topLevelItem(g);
        if (top->childCount() == 0 && top->data(0, kKeyRole).toString() == key &&
            (top->flags() & Qt::ItemIsUserCheckable))
            return top;
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->data(0, kKeyRole).toString() == key) return top->child(i);
    }
    return nullptr;
}

bool uListSettings::Value(const QString& key) const {
    const QTreeWidgetItem* item = Find(key);
    return item && item->checkState(0) == Qt::Checked;
}

void uListSettings::SetValue(const QString& key, bool value) {
    if (QTreeWidgetItem* item = Find(key)) item->setCheckState(0, value ? Qt::Checked : Qt::Unchecked);
}

bool uListSettings::HasSetting(const QString& key) const { return Find(key) != nullptr; }

void uListSettings::ClearSettings() { clear(); }
