/*
 * Lists the files mapped into a process and reads version details for a file. The version path
 * runs through a replaceable source shared by the whole program: readVersionInfo() asks it for a
 * VersionResource, reports a failing stage through Tracer, and otherwise turns the numbers and
 * strings into a VersionInfo. The default source parses a text side file next to the file asked
 * about. Listing modules is independent of this and reads the process's maps file under /proc.
 */
#include "qtfiletool.h"

#include "filedoor.h"
#include "tracer.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>

namespace {

// Returns a reference so that setVersionSource() can replace the pointer held here. The default
// source is created on first use.
std::shared_ptr<VersionResourceSource>& versionSource()
{
    static std::shared_ptr<VersionResourceSource> source = std::make_shared<SideFileVersionSource>();
    return source;
}

QString fourNumbers(quint32 ms, quint32 ls)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

// The reverse of fourNumbers(). Exactly four decimal parts of at most 65535 are accepted; "1.2.3"
// is refused. ms and ls are written only on success, so a bad text leaves them as they were.
bool parseFourNumbers(const QString& text, quint32& ms, quint32& ls)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 n[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint v = parts[i].toUInt(&ok);
        if (!ok || v > 0xFFFF)
            return false;
        n[i] = v;
    }
    ms = (n[0] << 16) | n[1];
    ls = (n[2] << 16) | n[3];
    return true;
}

} // namespace

VersionResourceSource::Stage SideFileVersionSource::load(const QString& file, VersionResource& out,
                                                         int& errorCode)
{
    // Through the door: a FIFO by that name would hold the caller.
    const QString sidePath = file + QStringLiteral(".version");
    QByteArray bytes;
    if (!filedoor::readFile(sidePath, filedoor::kSmallTextMax, &bytes, nullptr, true)) {
        // The read reports only failure, so a second look tells a missing side file (SizeFailed)
        // from one that exists but could not be read (ReadFailed).
        const bool missing = !QFileInfo::exists(sidePath);
        errorCode = missing ? ENOENT : EACCES;
        return missing ? SizeFailed : ReadFailed;
    }
    // Clears whatever the caller's object held, as the lines below only add to it or overwrite
    // parts.
    out = VersionResource();
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        // Skips lines with no "=" or with nothing before it. Only the first "=" divides the line,
        // so a value may contain more of them.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Only FileVersion decides whether the resource counts as complete. If the key is
        // repeated, the last line sets the flag, even when it is malformed.
        if (key == QLatin1String("FileVersion"))
            out.hasFixedInfo = parseFourNumbers(value, out.fileVersionMS, out.fileVersionLS);
        else if (key == QLatin1String("ProductVersion"))
            parseFourNumbers(value, out.productVersionMS, out.productVersionLS);
        else if (key == QLatin1String("FileDate"))
            parseFourNumbers(value, out.fileDateMS, out.fileDateLS);
        else if (key == QLatin1String("Translation")) {
            const QStringList p = value.split(QLatin1Char(':'));
            bool ok1 = false, ok2 = false;
            // Both halves are hexadecimal and must fit 16 bits: "0409:04b0" gives 0x0409 and
            // 0x04b0. A malformed entry is skipped without failing the load.
            if (p.size() == 2) {
                const uint lang = p[0].toUInt(&ok1, 16);
                const uint cp = p[1].toUInt(&ok2, 16);
                if (ok1 && ok2 && lang <= 0xFFFF && cp <= 0xFFFF)
                    out.translations.append(qMakePair(quint16(lang), quint16(cp)));
            }
        } else if (key.contains(QLatin1Char('\\')))
            out.strings.insert(key, value);
    }
    if (!out.hasFixedInfo) {
        errorCode = EINVAL;
        return QueryFailed;
    }
    return Ok;
}

void QtFileTool::setVersionSource(std::shared_ptr<VersionResourceSource> source)
{
    versionSource() = source ? source : std::make_shared<SideFileVersionSource>();
}

QStringList QtFileTool::getModuleList(int processId)
{
    const QString pid = processId < 0 ? QStringLiteral("self") : QString::number(processId);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return QStringList();

    // Each module appears once, at its first mapping.
    // /proc files report no size, so read them whole instead of testing atEnd.
    const QList<QByteArray> lines = maps.readAll().split('\n');
    QStringList modules;
    QSet<QString> seen;
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        // The columns before the path hold no slash, so the path starts at the first one, and any
        // spaces in it are kept. Lines such as [heap] have none and are passed over.
        const int slash = line.indexOf(QLatin1Char('/'));
        if (slash < 0)
            continue;
        QString path = line.mid(slash);
        // The kernel adds this mark when the mapped file has been unlinked, so the path no longer
        // names it.
        if (path.endsWith(QLatin1String(" (deleted)")))
            continue;
        if (!seen.contains(path)) {
            seen.insert(path);
            modules.append(path);
        }
    }
    return modules;
}

// On failure only info.valid is changed, and the result is whatever Tracer::traceError() returns.
bool QtFileTool::readVersionInfo(const QString& file, VersionInfo& info)
{
    info.valid = false;
    VersionResource res;
    int error = 0;
    // This copy keeps the source alive through load(), even if setVersionSource() replaces it
    // meanwhile.
    const std::shared_ptr<VersionResourceSource> source = versionSource();
    switch (source->load(file, res, error)) {
    case VersionResourceSource::SizeFailed:
        return Tracer::traceError(QCoreApplication::translate("QtFileTool", "Error in GetFileVersionInfoSize: %1").arg(error));
    case VersionResourceSource::ReadFailed:
        return Tracer::traceError(QCoreApplication::translate("QtFileTool", "Error in GetFileVersionInfo: %1").arg(error));
    case VersionResourceSource::QueryFailed:
        return Tracer::traceError(QCoreApplication::translate("QtFileTool", "Error in VerQueryValue: %1").arg(error));
    case VersionResourceSource::Ok:
        break;
    }
    Tracer::traceDebug(QStringLiteral("QtFileTool::readVersionInfo( %1 )").arg(file));

    info.file = file;
    info.fileVersion = fourNumbers(res.fileVersionMS, res.fileVersionLS);
    info.productVersion = fourNumbers(res.productVersionMS, res.productVersionLS);
    info.fileDate = fourNumbers(res.fileDateMS, res.fileDateLS);

    // Used when the resource lists no translation. Otherwise the first pair makes the key,
    // zero-padded in lower case: 0x0409 and 0x04b0 give "040904b0". The lookup is case-sensitive,
    // so string keys in the side file must match that spelling.
    QString key = QStringLiteral("041904b0");
    if (!res.translations.isEmpty()) {
        key = QStringLiteral("%1%2")
                  .arg(res.translations.first().first, 4, 16, QLatin1Char('0'))
                  .arg(res.translations.first().second, 4, 16, QLatin1Char('0'));
    }
    const struct {
        const char* name;
        QString VersionInfo::*field;
    } fields[] = {
        {"CompanyName", &VersionInfo::companyName},
        {"FileDescription", &VersionInfo::fileDescription},
        {"LegalCopyright", &VersionInfo::legalCopyright},
        {"Comments", &VersionInfo::comments},
    };
    for (const auto& f : fields) {
        const QString value = res.strings.value(key + QLatin1Char('\\') + QLatin1String(f.name));
        // A missing or empty string leaves the field as the caller passed it in.
        if (!value.isEmpty())
            info.*(f.field) = value;
    }
    info.valid = true;
    return true;
}
