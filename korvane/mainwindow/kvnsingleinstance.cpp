#include "mainwindow/kvnsingleinstance.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

// Lock and socket names carry only characters that every file system and
// socket namespace takes.
QString safeName(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-') || c == QLatin1Char('_')
                   ? c
                   : QLatin1Char('_');
    return out.left(40);
}

QString defaultDirectory()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return runtime;
    return QDir::tempPath();
}

// True when some process holds the file lock that QLockFile keeps on its
// lock file while it owns it.
bool lockFileHeld(const QString& path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
#else
    Q_UNUSED(path);
    return true;
#endif
}

} // namespace

QString KvnSingleInstance::userKey()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    const QByteArray user = qgetenv("USERNAME");
    return QString::fromLatin1(QCryptographicHash::hash(user, QCryptographicHash::Sha1).toHex().left(12));
#endif
}

KvnSingleInstance::KvnSingleInstance(const QString& id, const QString& directory, QObject* parent)
    : QObject(parent)
{
    const QString dir = directory.isEmpty() ? defaultDirectory() : directory;
    QDir().mkpath(dir);
    const QString base = QDir(dir).filePath(safeName(id) + QLatin1Char('-') + userKey());
    m_lockPath = base + QLatin1String(".lock");
    m_serverName = base + QLatin1String(".socket");

    if (takeLock()) {
        listen();
        return;
    }
    // Another program runs when it answers or holds the lock. A lock file
    // that is neither (one in the way that cannot be removed or written)
    // must not keep the program from starting: the socket alone guards it.
    m_running = otherInstanceSeen();
    if (!m_running)
        listen();
}

KvnSingleInstance::~KvnSingleInstance()
{
    if (m_server)
        m_server->close();
    m_lock.reset();   // unlocks and removes the lock file
}

bool KvnSingleInstance::takeLock()
{
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // Only a dead holder makes a lock stale, never its age: the program runs for days.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    if (!otherInstanceSeen()) {
        // Left behind in a way QLockFile cannot judge (e.g. cut short while
        // being written): nobody listens and nobody holds it.
        QFile::remove(m_lockPath);
        if (m_lock->tryLock(0))
            return true;
    }
    m_lock.reset();
    return false;
}

void KvnSingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file still there is a crash's leftover.
    QLocalServer::removeServer(m_serverName);
    m_server->listen(m_serverName);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            s->disconnectFromServer();
            s->deleteLater();
        }
    });
}

bool KvnSingleInstance::otherInstanceSeen() const
{
    if (otherInstanceAnswers() || lockFileHeld(m_lockPath))
        return true;
    // A lock file only just made may belong to a start that has not locked
    // it yet: look once more a moment later.
    const QDateTime made = QFileInfo(m_lockPath).lastModified();
    if (made.isValid() && qAbs(made.msecsTo(QDateTime::currentDateTime())) < 1000) {
        QThread::msleep(100);
        return otherInstanceAnswers() || lockFileHeld(m_lockPath);
    }
    return false;
}

bool KvnSingleInstance::otherInstanceAnswers() const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    // A local socket connects or fails at once; the wait only bounds a stuck peer.
    const bool answered = socket.waitForConnected(1000);
    socket.abort();
    return answered;
}
