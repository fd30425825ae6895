/*
 * Keeps a duplicate of a socket's descriptor and sends queued bytes through it without blocking.
 * Write queues and Flush sends at once; when the socket is full, the notifier calls Flush again.
 * After Finish, the Flush that empties the queue or fails also closes the descriptor and schedules
 * deletion, with a timer as the latest end.
 */
#include "platform/comm/PeerTail.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

PeerTail::PeerTail(qintptr socketDescriptor, QObject* parent) : QObject(parent) {
    if (socketDescriptor >= 0) fd_ = ::fcntl(int(socketDescriptor), F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) return;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    writable_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Write, this);
    // Stays off until a send would block, as an idle socket is nearly always writable and would
    // fire without pause.
    writable_->setEnabled(false);
    connect(writable_, &QSocketNotifier::activated, this, &PeerTail::Flush);
}

PeerTail::~PeerTail() { Close(); }

void PeerTail::Close() {
    if (writable_) writable_->setEnabled(false);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool PeerTail::Write(const QByteArray& bytes, qint64 limit) {
    if (fd_ < 0 || failed_) return false;
    if (Pending() + bytes.size() > limit) return false;
    queued_ += bytes;
    Flush();
    return !failed_;
}

void PeerTail::Flush() {
    while (fd_ >= 0 && !failed_ && Pending() > 0) {
        // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that
        // would end the process.
        const ssize_t put = ::send(fd_, queued_.constData() + sent_, size_t(Pending()), MSG_NOSIGNAL);
        if (put > 0) {
            sent_ += put;
            continue;
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            if (errno == EINTR) continue;
            writable_->setEnabled(true);
            return;
        }
        failed_ = true;
    }
    queued_.clear();
    sent_ = 0;
    if (writable_) writable_->setEnabled(false);
    if (finishing_) {
        // Shutdown acts on the connection itself, so the peer sees the end even while another
        // descriptor is open.
        if (fd_ >= 0 && !failed_) ::shutdown(fd_, SHUT_WR);
        Close();
        deleteLater();
    }
}

void PeerTail::Finish(int graceMs) {
    if (finishing_) return;
    finishing_ = true;
    grace_ = new QTimer(this);
    grace_->setSingleShot(true);
    connect(grace_, &QTimer::timeout, this, [this] {
        Close();
        deleteLater();
    });
    grace_->start(graceMs);
    // With nothing queued this closes at once.
    Flush();
}
