#ifndef KVN_FOUNDATION_QTFILETOOL_H
#define KVN_FOUNDATION_QTFILETOOL_H

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

struct VersionInfo {
    bool valid = false;
    QString file;
    QString fileVersion;
    QString productVersion;
    QString fileDate;
    QString companyName;
    QString fileDescription;
    QString legalCopyright;
    QString comments;
};

// A file's version resource as the reader sees it: the fixed numbers, the
// translation table and the string tables keyed "<translation>\<name>".
struct VersionResource {
    quint32 fileVersionMS = 0, fileVersionLS = 0;
    quint32 productVersionMS = 0, productVersionLS = 0;
    quint32 fileDateMS = 0, fileDateLS = 0;
    bool hasFixedInfo = false;
    QVector<QPair<quint16, quint16>> translations;   // language id, code page
    QMap<QString, QString> strings;
};

// Where version resources come from. Linux files carry none, so the default
// source reads a side file "<file>.version" of "key=value" lines:
//   FileVersion=1.2.3.4, ProductVersion=..., FileDate=..., Translation=0409:04b0,
//   040904b0\CompanyName=...
class VersionResourceSource
{
public:
    enum Stage { Ok, SizeFailed, ReadFailed, QueryFailed };
    virtual ~VersionResourceSource() = default;
    // Fills the resource; on failure returns the failing stage and an error code.
    virtual Stage load(const QString& file, VersionResource& out, int& errorCode) = 0;
};

class SideFileVersionSource : public VersionResourceSource
{
public:
    Stage load(const QString& file, VersionResource& out, int& errorCode) override;
};

// Static helpers for loaded modules and version information.
class QtFileTool
{
public:
    // Full paths of the files mapped into a process (negative id: this one),
    // in the order the system lists them; empty when it cannot be read.
    static QStringList getModuleList(int processId);
    static bool readVersionInfo(const QString& file, VersionInfo& info);

    // Replaces the version source (null restores the side-file reader).
    static void setVersionSource(std::shared_ptr<VersionResourceSource> source);

private:
    QtFileTool() = delete;
};

#endif
