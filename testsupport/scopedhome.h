#ifndef KVN_TESTSUPPORT_SCOPEDHOME_H
#define KVN_TESTSUPPORT_SCOPEDHOME_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

namespace kvntest {

// A fresh home folder (and the configuration folder that names the desktop
// folder) while it lives; the previous ones come back afterwards.
class ScopedHome
{
public:
    ScopedHome()
        : m_home(qgetenv("HOME"))
        , m_config(qgetenv("XDG_CONFIG_HOME"))
        , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath(QStringLiteral(".config")).toLocal8Bit());
    }
    ~ScopedHome()
    {
        qputenv("HOME", m_home);
        if (m_hadConfig)
            qputenv("XDG_CONFIG_HOME", m_config);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // HOME elsewhere (the folder stays this one's).
    void pointTo(const QString& folder) { qputenv("HOME", folder.toLocal8Bit()); }
    void restore() { pointTo(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    QByteArray m_home;
    QByteArray m_config;
    bool m_hadConfig;
};

} // namespace kvntest

#endif
