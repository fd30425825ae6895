#pragma once
// Debian's vsftpd on 127.0.0.1 for a test: anonymous log-on (user "anonymous", no password)
// into <folder>/root, whose pub/ takes uploads, renames and deletes. With a certificate and key
// it insists on TLS for the log-on and every data connection (and on the control connection's
// TLS session being resumed on them); with a rate, uploads go no faster than that many bytes a
// second. It ends with the object.
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

class Vsftpd {
public:
    ~Vsftpd() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    static QString Program() { return QStringLiteral("/usr/sbin/vsftpd"); }
    static bool Installed() { return QFileInfo(Program()).isExecutable(); }
    // The folder uploads go to: <folder>/root/pub.
    static QString Pub(const QString& folder) { return folder + QStringLiteral("/root/pub"); }

    // The port it listens on, 0 with `error` set when it did not come up.
    int Start(const QString& folder, const QString& cert, const QString& key, QString& error, int maxRate = 0) {
        const QString root = folder + QStringLiteral("/root"), empty = folder + QStringLiteral("/empty");
        QDir().mkpath(Pub(folder));
        QDir().mkpath(empty);
        // The anonymous root is the server's to guard; its pub/ is writable.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                          QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        for (const QString& f : {folder, root, empty}) QFile::setPermissions(f, open);
        QFile::setPermissions(Pub(folder), QFileDevice::Permissions(0x7777));
        int port = 0;
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
            port = probe.serverPort();
        }
        QFile conf(folder + QStringLiteral("/vsftpd.conf"));
        if (!conf.open(QIODevice::WriteOnly)) return 0;
        QByteArray text = "listen=YES\nlisten_address=127.0.0.1\nbackground=NO\nanonymous_enable=YES\n"
                          "local_enable=NO\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
                          "anon_other_write_enable=YES\nanon_umask=022\nno_anon_password=YES\nxferlog_enable=NO\n";
        if (!cert.isEmpty())
            text += "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                    "require_ssl_reuse=YES\nrsa_cert_file=" + QFile::encodeName(cert) +
                    "\nrsa_private_key_file=" + QFile::encodeName(key) + "\n";
        if (maxRate > 0) text += "anon_max_rate=" + QByteArray::number(maxRate) + "\n";
        text += "listen_port=" + QByteArray::number(port) + "\nanon_root=" + QFile::encodeName(root) +
                "\nsecure_chroot_dir=" + QFile::encodeName(empty) + "\nvsftpd_log_file=" +
                QFile::encodeName(folder + QStringLiteral("/vsftpd.log")) + "\n";
        // Without root it can neither change to the anonymous user nor lock it in its folder.
        if (::geteuid() != 0) text += "run_as_launching_user=YES\n";
        conf.write(text);
        conf.close();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(Program(), {conf.fileName()});
        for (int i = 0; i < 100; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, quint16(port));
            if (socket.waitForConnected(100)) return port;
            if (process_.state() == QProcess::NotRunning) break;
            QThread::msleep(50);
        }
        error = QStringLiteral("vsftpd did not start: ") + QString::fromUtf8(process_.readAll());
        return 0;
    }

private:
    QProcess process_;
};
