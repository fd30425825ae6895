// The list of on/off settings: groups and settings found again by their keys.
#include <gtest/gtest.h>

#include <QApplication>

#include "testsupport/WindowTest.h"
#include "platform/controls/uListSettings.h"

namespace {

TEST(uListSettingsTest, SettingsAreFoundByTheirKeysWhateverTheirGroup) {
    EnsureWidgetApplication();
    uListSettings list;
    QTreeWidgetItem* first = list.AddGroup("ONE", "First");
    list.AddSetting(first, "a", "A", true);
    list.AddSetting(first, "b", "B", false);
    QTreeWidgetItem* second = list.AddGroup("TWO", "Second");
    list.AddSetting(second, "c", "C", true);
    // "ONE" is the key of a group, which must not pass for a setting. Value() gives false both for
    // a setting that is off and for an unknown key, so HasSetting() is needed to tell "b" from
    // "missing".
    const struct {
        const char* key;
        bool has, value;
    } cases[] = {{"a", true, true}, {"b", true, false}, {"c", true, true},
                 {"ONE", false, false}, {"missing", false, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(list.HasSetting(c.key), c.has) << c.key;
        EXPECT_EQ(list.Value(c.key), c.value) << c.key;
    }
    list.SetValue("b", true);
    // Setting an unknown key must be ignored and must not add a row, as the check below confirms.
    list.SetValue("missing", true);
    EXPECT_TRUE(list.Value("b"));
    EXPECT_FALSE(list.HasSetting("missing"));
    // The operator's tick is the value.
    second->child(0)->setCheckState(0, Qt::Unchecked);
    EXPECT_FALSE(list.Value("c"));
    list.ClearSettings();
    EXPECT_FALSE(list.HasSetting("a"));
}

}  // namespace
