#include "foundation/settingsfile.h"

#include "foundation/initext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QStringList>

#include <atomic>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SettingsFile", text);
}

// The names of the settings' QSettings: ones that can never be a file (a
// path under a device), so that each holds its keys in memory and neither
// reads nor writes anything, whatever the temporary folder holds. Each
// name is new: QSettings shares the keys of every object of one name.
const QString kNoFilePrefix = QStringLiteral("/dev/null/kvn-settings-in-memory-");

QString newNoFileName()
{
    static std::atomic<quint64> counter{0};
    return kNoFilePrefix + QString::number(++counter) + QStringLiteral(".ini");
}

// One value as stored and as read back: the text gives back text for
// numbers and flags, the same type for what it writes as @Variant.
bool sameValue(const QVariant& stored, const QVariant& readBack)
{
    if (stored == readBack)
        return true;
    // A value == does not find equal to itself (a NaN in a streamed line
    // or rectangle) is the same when it streams to the same bytes.
    if (stored.userType() == readBack.userType() && initext::streamedForm(stored) == initext::streamedForm(readBack))
        return true;
    if (stored.type() == QVariant::StringList || readBack.type() == QVariant::StringList
        || stored.type() == QVariant::List || readBack.type() == QVariant::List)
        return stored.toStringList() == readBack.toStringList();
    return stored.canConvert<QString>() && stored.toString() == readBack.toString();
}

const char* const kFilePathProperty = "kvnSettingsFilePath";

} // namespace

SettingsFile::SettingsFile()
{
    reset();
}

SettingsFile::~SettingsFile() = default;

QSettings& SettingsFile::settings() const { return *m_settings; }

void SettingsFile::setFilePath(const QString& path)
{
    m_filePath = path;
    m_settings->setProperty(kFilePathProperty, path);
}

QString SettingsFile::filePathOf(const QSettings& settings)
{
    const QString path = settings.property(kFilePathProperty).toString();
    if (!path.isEmpty())
        return path;
    return settings.fileName().startsWith(kNoFilePrefix) ? QString() : settings.fileName();
}

void SettingsFile::reset()
{
    m_settings = std::make_unique<QSettings>(newNoFileName(), QSettings::IniFormat);
    m_settings->setFallbacksEnabled(false);
    m_settings->setProperty(kFilePathProperty, m_filePath);
    m_utf8 = false;
}

bool SettingsFile::parse(const QByteArray& bytes, const KindCheck& kind, QString* reason)
{
    reset();
    const initext::Parsed parsed = initext::parse(bytes);
    for (const auto& entry : parsed.entries) {
        // A key QSettings cannot look up ("Group//key", "/key") is passed
        // over, as QSettings does: taken, it would land on another key.
        if (initext::isReachableKey(entry.first))
            m_settings->setValue(entry.first, entry.second);
    }
    m_utf8 = parsed.utf8;
    QString why;
    if (kind)
        why = kind(*m_settings);
    else if (parsed.strayLines && m_settings->allKeys().isEmpty())
        why = tr("it is no settings file");
    if (why.isEmpty())
        return true;
    reset();
    if (reason)
        *reason = why;
    return false;
}

bool SettingsFile::load(const QString& path, const ReadRules& rules, filedoor::Failure* failure)
{
    m_filePath = path;
    m_refusedForItsBytes = false;
    // A link to a file not there yet is a missing file, and stays a link;
    // its target is made at the save.
    if (rules.missingIsEmpty && filedoor::isAbsent(path)) {
        reset();
        return true;
    }
    QByteArray bytes;
    if (!filedoor::readFile(path, rules.maxBytes, &bytes, failure, rules.emptyIsEmpty)) {
        m_refusedForItsBytes = filedoor::refusedForItsBytes(path, rules.maxBytes, rules.emptyIsEmpty);
        reset();
        return false;
    }
    // An empty file, where taken, is empty settings of any kind.
    if (bytes.isEmpty()) {
        reset();
        return true;
    }
    QString why;
    if (parse(bytes, rules.kind, &why))
        return true;
    m_refusedForItsBytes = true;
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
    QMap<QString, QVariant> values;
    const QStringList keys = m_settings->allKeys();
    for (const QString& key : keys)
        values.insert(key, m_settings->value(key));
    QByteArray made = initext::write(values, m_utf8);
    // What is written must read back with every key and value.
    const initext::Parsed readBack = initext::parse(made);
    QMap<QString, QVariant> again;
    for (const auto& entry : readBack.entries)
        again.insert(entry.first, entry.second);
    bool whole = again.size() == values.size();
    for (auto it = values.constBegin(); whole && it != values.constEnd(); ++it)
        whole = again.contains(it.key()) && sameValue(it.value(), again.value(it.key()));
    if (!whole) {
        *reason = tr("the settings could not be made into text that reads back whole");
        return false;
    }
    *bytes = std::move(made);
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
