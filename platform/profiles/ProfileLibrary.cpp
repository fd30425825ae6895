#include "ProfileLibrary.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "Attendance.h"
#include "Registry.h"

namespace {

using Registry::Hive;

QString ShowChooser(const QStringList& profiles, const QString& suggested, QWidget* owner) {
    QDialog dialog(owner);
    dialog.setWindowTitle(QStringLiteral("Choose Profile"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Choose the profile to run with:"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->addItems(profiles);
    int row = 0;
    for (int i = 0; i < profiles.size(); ++i) {
        if (profiles[i].compare(suggested, Qt::CaseInsensitive) == 0) row = i;
    }
    list->setCurrentRow(row);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!profiles.isEmpty());
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr) return {};
    return list->currentItem()->text();
}

}  // namespace

bool ProfileLibrary::IsValidProfileName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxProfileNameChars) return false;
    if (name.contains(QLatin1String("..")) || name.contains(u'/') || name.contains(u'\\')) {
        return false;
    }
    for (const QChar ch : name) {
        if (ch.category() == QChar::Other_Control) return false;
    }
    return true;
}

QStringList ProfileLibrary::Profiles(const QString& registryRoot) {
    QStringList profiles;
    for (const QString& name : Registry::SubKeys(Hive::LocalMachine, registryRoot)) {
        if (IsValidProfileName(name)) profiles.append(name);
    }
    return profiles;
}

bool ProfileLibrary::AddProfile(const QString& registryRoot, const QString& name) {
    if (!IsValidProfileName(name)) return false;
    // A key exists through a value; the profile's own name is the one it always has.
    return Registry::WriteString(Hive::LocalMachine, registryRoot + '\\' + name,
                                 QStringLiteral("Name"), name);
}

QString ProfileLibrary::ChooseProfile(const QString& registryRoot, QWidget* owner) {
    QStringList profiles = Profiles(registryRoot);
    const QString suggested = IsValidProfileName(suggested_) ? suggested_ : QString();
    // The suggestion is offered even before any profile was registered (the first run).
    if (!suggested.isEmpty() && !profiles.contains(suggested, Qt::CaseInsensitive)) {
        profiles.prepend(suggested);
    }
    QString chosen;
    if (chooser_) {
        chosen = chooser_(profiles, suggested, owner);
    } else if (Attendance::Attended()) {
        chosen = ShowChooser(profiles, suggested, owner);
    } else {
        chosen = suggested;
    }
    return IsValidProfileName(chosen) ? chosen : QString();
}
