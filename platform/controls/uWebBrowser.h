#pragma once
// The web view of the windows, on Qt's own HTML view (QTextBrowser): local pages and files,
// and http(s) pages fetched with QtNetwork (posted when given form data). It renders the HTML
// subset Qt knows, without scripts, and can be edited in place.
#include <QByteArray>
#include <QTextBrowser>

class QNetworkAccessManager;
class QNetworkReply;
class QPagedPaintDevice;

class uWebBrowser : public QTextBrowser {
    Q_OBJECT
public:
    // Pages larger than this are cut off.
    static constexpr qint64 kMaxPageBytes = 16 * 1024 * 1024;

    explicit uWebBrowser(QWidget* parent = nullptr);

    // A path ("/..." or "file:"), or an http or https address. `postData`, when not empty, is
    // posted with the content type from `headers` ("Content-Type: ..." lines). The flags and
    // the target frame have no meaning here.
    void Navigate(const QString& address, int flags = 0, const QString& targetFrame = QString(),
                  const QByteArray& postData = QByteArray(), const QString& headers = QString());
    // The page's body as HTML (as the view holds it), and the page as plain text.
    QString BodyInnerHtml() const;
    QString DocumentText() const { return toPlainText(); }
    // With the print dialog (the caller makes sure somebody is there to answer it), or on a
    // given printer.
    bool PrintPage(bool withDialog);
    void PrintTo(QPagedPaintDevice& printer);
    bool EditMode() const { return !isReadOnly(); }
    void SetEditMode(bool on);
    bool PageReady = false;
    // Empties the view and stops a fetch in progress.
    void ResetBrowser();

    static bool IsLocalAddress(const QString& address);

signals:
    void BeforeNavigate(const QString& address);
    void NavigateComplete(const QString& address);
    void DocumentComplete();

private:
    void Finished(QNetworkReply* reply, const QString& address);
    void LinkClicked(const QUrl& link);

    QNetworkAccessManager* network_ = nullptr;
    QNetworkReply* pending_ = nullptr;
    QString location_;
};
