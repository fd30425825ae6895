#pragma once
// A child process serving something on 127.0.0.1 for a test: it reports its port on its first
// line and ends when its standard input closes (the test is gone) or when killed. The Debian
// interpreter runs it, so that the Debian modules are found whatever python3 comes first on
// the path.
//
// ORVANE_FTP_SERVER_SCRIPT is the loopback FTP server (data/ftp_server.py): arguments root,
// user, password, and its options. StartWebServer serves a folder over HTTP.
#include <QProcess>
#include <QString>
#include <QStringList>

class ChildServer {
public:
    ~ChildServer() { Stop(); }

    // The port the server reports on its first line; 0 with `error` set when it never came.
    int Start(const QStringList& arguments, QString& error) {
        process_.setProgram(QStringLiteral("/usr/bin/python3"));
        process_.setArguments(arguments);
        process_.start();
        if (!process_.waitForStarted(10000)) {
            error = QStringLiteral("/usr/bin/python3 could not be started");
            return 0;
        }
        for (int i = 0; i < 100 && !process_.canReadLine(); ++i)
            if (!process_.waitForReadyRead(100) && process_.state() != QProcess::Running) break;
        const int port = process_.canReadLine() ? process_.readLine().trimmed().toInt() : 0;
        if (port <= 0)
            error = QStringLiteral("the server did not start: ") +
                    QString::fromUtf8(process_.readAllStandardError());
        return port;
    }

    // A web server over `folder`: Python's http.server prints nothing on stdout before it
    // serves, so it is reached through a tiny wrapper that reports its port like the others.
    int StartWebServer(const QString& folder, QString& error) {
        return Start({QStringLiteral("-c"),
                      QStringLiteral("import functools,http.server,sys,threading,os\n"
                                     "h=functools.partial(http.server.SimpleHTTPRequestHandler,directory=sys.argv[1])\n"
                                     "h.log_message=lambda *a:None\n"
                                     "s=http.server.ThreadingHTTPServer(('127.0.0.1',0),h)\n"
                                     "print(s.server_address[1],flush=True)\n"
                                     "threading.Thread(target=lambda:(sys.stdin.read(),os._exit(0)),daemon=True).start()\n"
                                     "s.serve_forever()\n"),
                      folder},
                     error);
    }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }

private:
    QProcess process_;
};

