#pragma once
// Searching the operator's manual: the operator types words, the window lists every page of
// the manual that holds them all, most hits first, with the words in their context; the page
// chosen opens in the help browser.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class frmHelpSearch : public QDialog {
    Q_OBJECT
public:
    struct Hit {
        QString Page;     // the file's name in the manual's folder
        QString Title;    // the page's title
        int Count = 0;    // how often the words occur
        QString Excerpt;  // the text around the first word's first place
    };
    // The pages of `folder` whose text holds every word of `words` (without regard to case),
    // most hits first, then by title. No words: none.
    static QList<Hit> Search(const QString& folder, const QString& words);

    // `open` shows a page of the manual by its file name.
    frmHelpSearch(const QString& folder, std::function<void(const QString&)> open,
                  QWidget* owner = nullptr);

    QLineEdit* SearchBox() const { return txtSearch; }
    QTreeWidget* Results() const { return lstResults; }
    QLabel* Status() const { return lblStatus; }
    void cmdSearch_Click();
    void cmdDisplay_Click();

private:
    void ShowExcerpt();

    QString folder_;
    std::function<void(const QString&)> open_;
    QList<Hit> hits_;
    QLineEdit* txtSearch = nullptr;
    QPushButton* cmdSearch = nullptr;
    QTreeWidget* lstResults = nullptr;
    QLabel* lblExcerpt = nullptr;
    QLabel* lblStatus = nullptr;
    QPushButton* cmdDisplay = nullptr;
};
