#pragma once
// Shows a text, or a text file in rich text or plain text, and lets the user reload the file,
// print the text (all of it or the selected part) and save it as rich text or plain text.
#include <QDialog>
#include <QList>

class QAction;
class QPagedPaintDevice;
class QPushButton;
class QTextDocument;
class QTextEdit;
class QToolBar;

class frmPrintPreview : public QDialog {
    Q_OBJECT
public:
    enum ShowMode { Modeless = 0, Modal = 1 };

    explicit frmPrintPreview(QWidget* owner = nullptr);

    // A modal show returns when the window has closed. Floating keeps the window above the
    // others until it closes. With nobody there to close it (unattended) a modal show is
    // filled and closed without waiting.
    void DisplayText(const QString& text, const QString& caption, int showMode, bool& floating);
    // A missing file shows nothing.
    void DisplayFile(const QString& path, const QString& caption, int showMode, bool& floating);

    // Qt lays out a line without a place to break in time that grows with the square of its
    // length (a megabyte of text without a blank takes minutes): longer runs are cut into
    // lines of this many characters before the text reaches the box.
    static constexpr int kLongestRun = 1000;
    // Where a text's runs without a blank must be cut: the positions the new lines start at.
    static QList<qsizetype> CutPoints(const QString& text, int longest = kLongestRun);
    static QString CutUnbreakableRuns(const QString& text, int longest = kLongestRun);
    // The same in every paragraph of a document, keeping the formats.
    static void CutUnbreakableRuns(QTextDocument& document, int longest = kLongestRun);

    QString PreviewFile() const { return previewFile_; }
    QTextEdit* Box() const { return rtfFile; }

    // The toolbar's actions by key ("save", "refresh", "print"); other keys do nothing.
    void ButtonClick(const QString& key);
    void Reload();
    // The print dialog, then PrintTo; a cancelled dialog ends silently.
    void Print();
    // The selection only when `selectionOnly` and text is selected, else the whole text. A
    // failure shows the error report "while printing." and returns false.
    bool PrintTo(QPagedPaintDevice& printer, bool selectionOnly);
    // The save dialog, then SaveToFile.
    void Save();
    // Rich text for an "rtf" extension in any case, plain text otherwise. A file that cannot
    // be written is reported and returns false.
    bool SaveToFile(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void Load(const QString& caption, bool floating);
    void Show(int showMode);
    void Unload();

    QToolBar* toolButtons = nullptr;
    QTextEdit* rtfFile = nullptr;
    QPushButton* cmdOK = nullptr;
    QString previewFile_;
};
