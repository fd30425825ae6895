/*
 * Finds the pages in a folder of HTML files that hold all the words typed, and lists them in a
 * dialog. Search reads the files afresh on each call and returns ranked hits; cmdSearch_Click
 * keeps them in hits_ and adds one row for each in the same order. ShowExcerpt and
 * cmdDisplay_Click use the current row's number as the index into hits_, so the list must not be
 * sorted or filtered apart from it. The dialog opens no page itself: it hands the page's file name
 * to the callback given at construction.
 */
#include "ui/frmHelpSearch.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTreeWidget>
#include <algorithm>

#include "platform/utility/TextFile.h"
#include "common/hvGeneral.h"

namespace {

// A page of the manual is a few kilobytes; anything far larger is not one.
constexpr qint64 kLargestPage = 4 * 1024 * 1024;
// Characters of text kept on either side of the first word in an excerpt.
constexpr int kExcerptSide = 60;

// Enter in the results opens the page, as a double-click does.
class EnterFilter : public QObject {
public:
    EnterFilter(QObject* parent, std::function<void()> enter)
        : QObject(parent), enter_(std::move(enter)) {}
    // Returning true ends the event here; passed on, Enter could reach the dialog and press its
    // default button, Search.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        enter_();
        return true;
    }

private:
    std::function<void()> enter_;
};

}  // namespace

QList<frmHelpSearch::Hit> frmHelpSearch::Search(const QString& folder, const QString& words) {
    // Runs of blanks count as one, so "log   break " gives the two words "log" and "break".
    const QStringList wanted = words.simplified().split(u' ', Qt::SkipEmptyParts);
    QList<Hit> hits;
    if (wanted.isEmpty()) return hits;
    const QDir dir(folder);
    for (const QString& page : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
        QByteArray bytes;
        if (!TextFile::ReadBytes(dir.filePath(page), bytes, kLargestPage)) continue;
        QTextDocument document;
        document.setHtml(QString::fromUtf8(bytes));
        // The words as the operator reads them: tags and entities gone, lines run together.
        const QString text = document.toPlainText().simplified();
        Hit hit;
        hit.Page = page;
        hit.Title = document.metaInformation(QTextDocument::DocumentTitle).trimmed();
        if (hit.Title.isEmpty()) hit.Title = page;
        bool all = true;
        for (const QString& word : wanted) {
            // Parts of words match too: "log" is also found in "Logging". The counts of the words
            // add up, so "log" three times and "break" twice give 5.
            const qsizetype n = text.count(word, Qt::CaseInsensitive);
            if (n == 0) {
                all = false;
                break;
            }
            hit.Count += static_cast<int>(n);
        }
        if (!all) continue;
        // Every word was found above, so the position is never -1. A three-letter word at 200
        // gives an excerpt from 140 of 60 + 3 + 60 = 123 characters; at 20 it starts at 0 and
        // takes 83.
        const qsizetype at = text.indexOf(wanted.first(), 0, Qt::CaseInsensitive);
        const qsizetype from = std::max<qsizetype>(0, at - kExcerptSide);
        hit.Excerpt = text.mid(from, at - from + wanted.first().size() + kExcerptSide);
        if (from > 0) hit.Excerpt.prepend(QStringLiteral("..."));
        if (from + hit.Excerpt.size() < text.size()) hit.Excerpt.append(QStringLiteral("..."));
        hits.append(hit);
    }
    // Stable, so pages equal in count and title keep the file-name order of entryList.
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        if (a.Count != b.Count) return a.Count > b.Count;
        return a.Title.compare(b.Title, Qt::CaseInsensitive) < 0;
    });
    return hits;
}

frmHelpSearch::frmHelpSearch(const QString& folder, std::function<void(const QString&)> open,
                             QWidget* owner)
    : QDialog(owner), folder_(folder), open_(std::move(open)) {
    setObjectName(QStringLiteral("frmHelpSearch"));
    setWindowTitle(QStringLiteral("Search Help"));
    auto* layout = new QGridLayout(this);
    auto* prompt = new QLabel(QStringLiteral("&Type the words to find:"), this);
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    prompt->setBuddy(txtSearch);
    cmdSearch = new QPushButton(QStringLiteral("&Search"), this);
    cmdSearch->setObjectName(QStringLiteral("cmdSearch"));
    cmdSearch->setDefault(true);
    layout->addWidget(prompt, 0, 0, 1, 2);
    layout->addWidget(txtSearch, 1, 0);
    layout->addWidget(cmdSearch, 1, 1);
    lstResults = new QTreeWidget(this);
    lstResults->setObjectName(QStringLiteral("lstResults"));
    lstResults->setHeaderLabels({QStringLiteral("Topic"), QStringLiteral("Found")});
    lstResults->setRootIsDecorated(false);
    lstResults->header()->setStretchLastSection(false);
    lstResults->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lstResults->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    layout->addWidget(lstResults, 2, 0, 1, 2);
    lblExcerpt = new QLabel(this);
    lblExcerpt->setObjectName(QStringLiteral("lblExcerpt"));
    lblExcerpt->setWordWrap(true);
    // Room for three lines is held even while the label is empty, so a short excerpt does not move
    // the list above it.
    lblExcerpt->setMinimumHeight(lblExcerpt->fontMetrics().lineSpacing() * 3);
    lblExcerpt->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lblExcerpt, 3, 0, 1, 2);
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    cmdDisplay = new QPushButton(QStringLiteral("&Display"), this);
    cmdDisplay->setObjectName(QStringLiteral("cmdDisplay"));
    // Otherwise this button would become the default while it has the focus, and Enter would no
    // longer mean Search.
    cmdDisplay->setAutoDefault(false);
    cmdDisplay->setEnabled(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblStatus, 1);
    bottom->addWidget(cmdDisplay);
    bottom->addWidget(close);
    layout->addLayout(bottom, 4, 0, 1, 2);

    using hvGeneral::ConnectGuarded;
    ConnectGuarded(cmdSearch, &QPushButton::clicked, this, [this] { cmdSearch_Click(); });
    ConnectGuarded(cmdDisplay, &QPushButton::clicked, this, [this] { cmdDisplay_Click(); });
    ConnectGuarded(close, &QPushButton::clicked, this, [this] { reject(); });
    ConnectGuarded(lstResults, &QTreeWidget::currentItemChanged, this, [this] { ShowExcerpt(); });
    ConnectGuarded(lstResults, &QTreeWidget::itemActivated, this, [this] { cmdDisplay_Click(); });
    // This callback does not come through ConnectGuarded, so it calls Guarded itself. The dialog
    // is the filter's parent and deletes it.
    lstResults->installEventFilter(new EnterFilter(this, [this] {
        hvGeneral::Guarded([this] { cmdDisplay_Click(); });
    }));
    resize(520, 420);
}

void frmHelpSearch::cmdSearch_Click() {
    // Replaced before the rows, so that a change of current item while the list is cleared or
    // filled is looked up in the new hits.
    hits_ = Search(folder_, txtSearch->text());
    lstResults->clear();
    for (const Hit& hit : std::as_const(hits_))
        lstResults->addTopLevelItem(
            new QTreeWidgetItem(QStringList{hit.Title, QString::number(hit.Count)}));
    // Both no words and no match leave hits_ empty; testing the words first tells the two apart.
    const QString words = txtSearch->text().simplified();
    if (words.isEmpty())
        lblStatus->setText(QStringLiteral("Type the words to find first."));
    else if (hits_.isEmpty())
        lblStatus->setText(QStringLiteral("No topic holds \"%1\".").arg(words));
    else
        lblStatus->setText(QStringLiteral("%1 topic(s) found.").arg(hits_.size()));
    if (!hits_.isEmpty()) {
        lstResults->setCurrentItem(lstResults->topLevelItem(0));
        lstResults->setFocus();
    }
    // Called even when nothing was found, so that the old excerpt goes and Display is disabled
    // without relying on a signal from the list.
    ShowExcerpt();
}

void frmHelpSearch::cmdDisplay_Click() {
    const int row = lstResults->indexOfTopLevelItem(lstResults->currentItem());
    // The row is -1 when no item is current, and calling an empty open_ would throw.
    if (row < 0 || row >= hits_.size() || !open_) return;
    open_(hits_[row].Page);
}

void frmHelpSearch::ShowExcerpt() {
    const int row = lstResults->indexOfTopLevelItem(lstResults->currentItem());
    const bool chosen = row >= 0 && row < hits_.size();
    cmdDisplay->setEnabled(chosen);
    lblExcerpt->setText(chosen ? hits_[row].Excerpt : QString());
}
