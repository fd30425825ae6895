#pragma once
// A small window above the others that shows one page or local file and, as the caller's
// three switches allow, lets the user edit and save a local page, print it, or save a copy of
// a source file.
//
// Edits are saved only into the local file the caller navigated to: a link followed inside the
// window shows its page read-only, and the edit and save buttons stay off there.
#include <QWidget>
#include <functional>

class QAction;
class QLabel;
class QToolBar;
class uWebBrowser;

class frmQuickWebBrowser : public QWidget {
    Q_OBJECT
public:
    explicit frmQuickWebBrowser(QWidget* owner = nullptr);
    ~frmQuickWebBrowser() override;

    // `postHeaders`, when not empty, is posted as form data. A missing or empty local file
    // first gets the line "There is nothing in this document".
    void Navigate(const QString& caption, const QString& url, const QString& postHeaders = QString());

    bool Editable() const { return editable_; }
    void SetEditable(bool on);
    bool Emailable() const { return emailable_; }
    void SetEmailable(bool on);
    bool Printable() const { return printable_; }
    void SetPrintable(bool on);

    QString sEmailAddress;
    QString sSaveFilename;
    QString sSourceFilename;

    QString CurrentLocation() const { return currentLocation_; }
    uWebBrowser* Browser() const { return wbBrowser; }
    // The keys of the toolbars: toolButtons "save" and "edit", toolPrint "save", "email",
    // "print". Nothing for a key the bar does not have.
    QAction* ToolButton(const QString& key) const;
    QAction* PrintButton(const QString& key) const;
    void toolButtons_ButtonClick(const QString& key);
    void toolPrint_ButtonClick(const QString& key);
    // Saves the edited page into its file; false (reported) when the file cannot be written.
    bool SaveEditedPage();

    // The program's shortcut keys see every key first and may replace it (0 consumes it).
    std::function<int(int key, Qt::KeyboardModifiers modifiers)> ProcessShortcutKey;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void UpdateBars();

    QWidget* CoolBar1 = nullptr;
    QLabel* lblCaption = nullptr;
    QToolBar* toolPrint = nullptr;
    QToolBar* toolButtons = nullptr;
    uWebBrowser* wbBrowser = nullptr;
    bool editable_ = false;
    bool emailable_ = false;
    bool printable_ = false;
    bool formLoaded_ = false;
    QString currentLocation_;
    QString callerFile_;
};
