/*
 * Shows local files and http(s) pages in a text view and reports each step by signals. Navigate
 * handles local files and refused addresses at once, while a network page arrives later through
 * Finished. pending_ is the fetch in progress, and a new navigation or a reset aborts it.
 * location_ holds the address last shown, against which LinkClicked resolves the next link before
 * it calls Navigate again.
 */
#include "platform/controls/uWebBrowser.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>

#include "platform/utility/FileSystemUtilities.h"
#include "platform/utility/Guard.h"
#include "platform/utility/TextFile.h"

uWebBrowser::uWebBrowser(QWidget* parent) : QTextBrowser(parent) {
    // The view must not follow links itself; each click goes through LinkClicked, so that
    // Navigate's signals and address checks apply to it.
    setOpenLinks(false);
    setReadOnly(true);
    hvGeneral::ConnectGuarded(this, &QTextBrowser::anchorClicked, this, &uWebBrowser::LinkClicked);
}

bool uWebBrowser::IsLocalAddress(const QString& address) {
    return address.startsWith(u'/') || address.startsWith(QLatin1String("\\\\")) ||
           address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) ||
           (address.size() > 1 && address[1] == u':' && address[0].isLetter());
}

void uWebBrowser::Navigate(const QString& address, int, const QString&, const QByteArray& postData,
                           const QString& headers) {
    // Sent before anything changes, so a handler still finds the old page in the view.
    emit BeforeNavigate(address);
    PageReady = false;
    // The aborted reply ends as cancelled, which Finished drops without touching the view, so an
    // old page cannot replace the new one.
    if (pending_) pending_->abort();
    if (IsLocalAddress(address)) {
        const QUrl url = address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)
                             ? QUrl(address)
                             : QUrl::fromLocalFile(FileSystemUtilities::ForwardSlashes(address));
        const QString path = url.toLocalFile();
        const QString extension = QFileInfo(path).suffix().toLower();
        clear();
        if (extension == QLatin1String("htm") || extension == QLatin1String("html")) {
            setSource(url, QTextDocument::HtmlResource);
        } else {
            QByteArray bytes;
            TextFile::ReadBytes(path, bytes, kMaxPageBytes);
            setPlainText(TextFile::SplitLines(bytes).join(u'\n'));
        }
        // Stored before the signals, so that a link followed from a handler resolves against the
        // new page.
        location_ = address;
        emit NavigateComplete(address);
        emit DocumentComplete();
        return;
    }
    const QUrl url(address);
    // A link such as "mailto:" ends here too: the view shows a message, and both completion
    // signals are still sent, so that an owner waiting for them goes on.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
        setPlainText(QStringLiteral("The address ") + address + QStringLiteral(" cannot be shown"));
        location_ = address;
        emit NavigateComplete(address);
        emit DocumentComplete();
        return;
    }
    if (!network_) network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    // Redirects are followed from http to https but not from https back to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = nullptr;
    if (postData.isEmpty()) {
        reply = network_->get(request);
    } else {
        static const QRegularExpression type(QStringLiteral("^Content-Type:\\s*(.+?)\\s*$"),
                                             QRegularExpression::MultilineOption |
                                                 QRegularExpression::CaseInsensitiveOption);
        const auto match = type.match(headers);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          match.hasMatch() ? match.captured(1)
                                           : QStringLiteral("application/x-www-form-urlencoded"));
        reply = network_->post(request, postData);
    }
    pending_ = reply;
    reply->setReadBufferSize(0);
    hvGeneral::ConnectGuarded(reply, &QNetworkReply::downloadProgress, this,
                              [reply](qint64 received, qint64) {
                                  if (received > kMaxPageBytes) reply->abort();
                              });
    hvGeneral::ConnectGuarded(reply, &QNetworkReply::finished, this,
                              [this, reply, address] { Finished(reply, address); });
}

void uWebBrowser::Finished(QNetworkReply* reply, const QString& address) {
    // Deferred, because this runs inside the reply's own signal, and placed first so that it
    // covers each return below.
    reply->deleteLater();
    // A newer fetch may already be stored here and must stay.
    if (pending_ == reply) pending_ = nullptr;
    if (reply->error() == QNetworkReply::OperationCanceledError) return;
    if (reply->error() != QNetworkReply::NoError) {
        setPlainText(QStringLiteral("The page ") + address + QStringLiteral(" could not be shown: ") +
                     reply->errorString());
    } else {
        const QByteArray body = reply->read(kMaxPageBytes);
        document()->setBaseUrl(reply->url());
        setHtml(QString::fromUtf8(body));
    }
    location_ = address;
    emit NavigateComplete(address);
    emit DocumentComplete();
}

void uWebBrowser::LinkClicked(const QUrl& link) {
    // With "/docs/a.htm" shown, the link "b.htm" resolves to the file "/docs/b.htm", which is
    // passed on as a plain path.
    const QUrl base = IsLocalAddress(location_) && !location_.startsWith(QLatin1String("file:"))
                          ? QUrl::fromLocalFile(location_)
                          : QUrl(location_);
    const QUrl target = base.resolved(link);
    Navigate(target.isLocalFile() ? target.toLocalFile() : target.toString());
}

QString uWebBrowser::BodyInnerHtml() const {
    const QString html = toHtml();
    // The dot must also match line breaks, since the body spans lines. Without a body element the
    // whole text is returned.
    static const QRegularExpression body(QStringLiteral("<body[^>]*>(.*)</body>"),
                                         QRegularExpression::DotMatchesEverythingOption |
                                             QRegularExpression::CaseInsensitiveOption);
    const auto match = body.match(html);
    return match.hasMatch() ? match.captured(1) : html;
}

bool uWebBrowser::PrintPage(bool withDialog) {
    QPrinter printer(QPrinter::HighResolution);
    if (withDialog) {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted) return false;
    }
    // Reached without a dialog or after it was accepted; cancelling returns false before anything
    // is printed.
    PrintTo(printer);
    return printer.printerState() != QPrinter::Error;
}

void uWebBrowser::PrintTo(QPagedPaintDevice& printer) { document()->print(&printer); }

void uWebBrowser::SetEditMode(bool on) {
    setReadOnly(!on);
    setTextInteractionFlags(on ? Qt::TextEditorInteraction : Qt::TextBrowserInteraction);
}

void uWebBrowser::ResetBrowser() {
    // Aborted before the view is emptied, so that no late page fills it again. No navigation
    // signal is sent from here.
    if (pending_) pending_->abort();
    pending_ = nullptr;
    clear();
    location_.clear();
    PageReady = false;
    SetEditMode(false);
}
