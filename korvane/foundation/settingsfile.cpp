#include "foundation/settingsfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SettingsFile", text);
}

// A file of this object's own private folder: nobody else names it.
bool putPrivate(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    return file.flush() && written;
}

bool readPrivate(const QString& path, QByteArray* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// One value as stored and as read back: QSettings gives text back for
// numbers and flags, the same type for what it writes as @Variant.
bool sameValue(const QVariant& stored, const QVariant& readBack)
{
    if (stored == readBack)
        return true;
    if (stored.type() == QVariant::StringList || readBack.type() == QVariant::StringList
        || stored.type() == QVariant::List || readBack.type() == QVariant::List)
        return stored.toStringList() == readBack.toStringList();
    return stored.canConvert<QString>() && stored.toString() == readBack.toString();
}

const char* const kFilePathProperty = "kvnSettingsFilePath";

} // namespace

SettingsFile::SettingsFile()
    : m_dir(std::make_unique<QTemporaryDir>())
{
    resetCopy(QByteArray(), nullptr);
}

SettingsFile::~SettingsFile()
{
    // The settings go before their folder.
    m_settings.reset();
}

QSettings& SettingsFile::settings() const { return *m_settings; }

void SettingsFile::setFilePath(const QString& path)
{
    m_filePath = path;
    m_settings->setProperty(kFilePathProperty, path);
}

QString SettingsFile::filePathOf(const QSettings& settings)
{
    const QString path = settings.property(kFilePathProperty).toString();
    return path.isEmpty() ? settings.fileName() : path;
}

bool SettingsFile::resetCopy(const QByteArray& bytes, QString* reason)
{
    m_settings.reset();
    // A new name each time: QSettings keeps what it parsed per file name.
    const QString copy = m_dir->isValid()
        ? m_dir->filePath(QStringLiteral("copy-%1.ini").arg(++m_generation))
        : QString();
    if (copy.isEmpty() || !putPrivate(copy, bytes)) {
        m_settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
        m_settings->setProperty(kFilePathProperty, m_filePath);
        if (reason)
            *reason = tr("no private copy could be made to read it (is the temporary folder full?)");
        return false;
    }
    m_settings = std::make_unique<QSettings>(copy, QSettings::IniFormat);
    m_settings->setFallbacksEnabled(false);
    m_settings->setProperty(kFilePathProperty, m_filePath);
    return true;
}

bool SettingsFile::parse(const QByteArray& bytes, const KindCheck& kind, QString* reason)
{
    QString why;
    if (!resetCopy(bytes, &why)) {
        if (reason)
            *reason = why;
        return false;
    }
    // Sections are parsed as they are first asked for.
    m_settings->allKeys();
    if (m_settings->status() != QSettings::NoError)
        why = tr("it is no settings file");
    else if (kind)
        why = kind(*m_settings);
    if (why.isEmpty())
        return true;
    resetCopy(QByteArray(), nullptr);
    if (reason)
        *reason = why;
    return false;
}

bool SettingsFile::load(const QString& path, const ReadRules& rules, filedoor::Failure* failure)
{
    m_filePath = path;
    struct stat st;
    if (rules.missingIsEmpty && !path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &st) != 0
        && errno == ENOENT) {
        resetCopy(QByteArray(), nullptr);
        return true;
    }
    QByteArray bytes;
    if (!filedoor::readFile(path, rules.maxBytes, &bytes, failure, rules.emptyIsEmpty)) {
        resetCopy(QByteArray(), nullptr);
        return false;
    }
    QString why;
    if (parse(bytes, rules.kind, &why))
        return true;
    if (failure) {
        failure->path = path;
        failure->reason = why;
        failure->whileWriting = false;
    }
    return false;
}

bool SettingsFile::text(QByteArray* bytes, QString* reason)
{
    bytes->clear();
    const QString unmade = tr("the settings could not be made into text (is the temporary folder full?)");
    m_settings->sync();
    QByteArray made;
    if (m_settings->status() != QSettings::NoError || m_settings->fileName().isEmpty()
        || !readPrivate(m_settings->fileName(), &made)) {
        *reason = unmade;
        return false;
    }
    // QSettings answers NoError for a file its last write cut: what it
    // wrote is parsed anew and must hold every key and value.
    const QString check = m_dir->filePath(QStringLiteral("check-%1.ini").arg(++m_generation));
    if (!putPrivate(check, made)) {
        *reason = unmade;
        return false;
    }
    bool whole = true;
    {
        QSettings readBack(check, QSettings::IniFormat);
        readBack.setFallbacksEnabled(false);
        const QStringList keys = m_settings->allKeys();
        whole = readBack.status() == QSettings::NoError && readBack.allKeys().size() == keys.size();
        for (int i = 0; whole && i < keys.size(); ++i)
            whole = readBack.contains(keys.at(i)) && sameValue(m_settings->value(keys.at(i)), readBack.value(keys.at(i)));
    }
    QFile::remove(check);
    if (!whole) {
        *reason = unmade;
        return false;
    }
    *bytes = made;
    return true;
}

bool SettingsFile::save(const QString& path, filedoor::Failure* failure, bool makeFolder)
{
    if (!filedoor::canWrite(path, failure))
        return false;
    QByteArray bytes;
    QString why;
    if (!text(&bytes, &why)) {
        if (failure) {
            failure->path = path;
            failure->reason = why;
            failure->whileWriting = false;
        }
        return false;
    }
    // As QSettings did: a first start has no settings folder yet.
    const QString folder = QFileInfo(path).absolutePath();
    if (makeFolder && !QFileInfo::exists(folder) && !QDir().mkpath(folder)) {
        if (failure) {
            failure->path = path;
            failure->reason = tr("its folder could not be made");
            failure->whileWriting = false;
        }
        return false;
    }
    return filedoor::writeFile(path, bytes, failure);
}

QString SettingsFile::userFolder(const QString& organization)
{
    // QSettings reads the files it is made for: one under a name that is
    // never there tells the per-user folder (as QSettings::setPath left
    // it) without opening the user's files.
    const QSettings probe(QSettings::IniFormat, QSettings::UserScope, QStringLiteral(".kvn-settings-folder-probe"));
    return QFileInfo(probe.fileName()).absolutePath() + QLatin1Char('/') + organization;
}

QString SettingsFile::userFile(const QString& organization, const QString& name)
{
    return userFolder(organization) + QLatin1Char('/') + name + QStringLiteral(".ini");
}

SettingsFile::KindCheck SettingsFile::holdsAnyGroup(const QStringList& groups)
{
    return [groups](const QSettings& s) {
        const QStringList present = s.childGroups();
        for (const QString& g : groups)
            if (present.contains(g))
                return QString();
        return tr("it holds none of the settings this program writes");
    };
}
