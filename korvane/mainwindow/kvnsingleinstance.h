#ifndef KVN_MAINWINDOW_KVNSINGLEINSTANCE_H
#define KVN_MAINWINDOW_KVNSINGLEINSTANCE_H

#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

// One running program per user and id. The first guard takes a per-user
// lock file and listens on a local socket beside it; a later guard with the
// same id and user reports that one is running. The lock holder's process id
// lets a lock left behind by a crash be taken over; a lock whose holder is
// gone without trace (unreadable lock file, nobody listening, no file lock
// held) is taken over as well, and one that cannot be taken over (a file of
// someone else's in the way) does not keep the program from starting.
class KvnSingleInstance : public QObject
{
    Q_OBJECT
public:
    // directory: where the lock file and the socket live; empty means the
    // user's runtime folder, or the temporary folder when there is none.
    explicit KvnSingleInstance(const QString& id, const QString& directory = QString(), QObject* parent = nullptr);
    ~KvnSingleInstance() override;

    // True when another guard of the same id and user was there first.
    bool isRunning() const { return m_running; }

    QString lockFilePath() const { return m_lockPath; }
    QString serverName() const { return m_serverName; }

    // The per-user part of the names.
    static QString userKey();

private:
    bool takeLock();
    void listen();
    bool otherInstanceSeen() const;
    bool otherInstanceAnswers() const;

    QString m_lockPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_running = false;
};

#endif
