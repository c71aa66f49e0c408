#ifndef KVN_FOUNDATION_SETTINGSFILE_H
#define KVN_FOUNDATION_SETTINGSFILE_H

#include "foundation/filedoor.h"

#include <QString>

#include <functional>
#include <memory>

class QSettings;

// An INI file (settings.ini, a project, a colour set, measurements.ini)
// read and written through the file door, its text parsed and made in
// memory (initext). QSettings never opens the user's file: it blocks on a
// FIFO, and its writer answers NoError for a file cut by a full disk. Here
// it only holds the keys, on no file at all; a load is checked for its kind
// before anything is taken, and a save writes only text that was read back
// whole.
class SettingsFile
{
public:
    // Why the parsed settings are not of the kind asked for; empty when they
    // are. Lower case, no full stop, as filedoor::Failure::reason.
    using KindCheck = std::function<QString(const QSettings&)>;

    struct ReadRules {
        // A file that does not exist reads as empty settings (a first start).
        bool missingIsEmpty = false;
        // An empty file reads as empty settings.
        bool emptyIsEmpty = false;
        qint64 maxBytes = filedoor::kSettingsMax;
        KindCheck kind;
    };

    // Empty settings, not bound to any file.
    SettingsFile();
    ~SettingsFile();
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // Reads the file at path through the door and parses it. On a refusal
    // the settings are left empty and failure says why (file named).
    bool load(const QString& path, const ReadRules& rules, filedoor::Failure* failure);
    // After a refused load: whether it was the file's own bytes that were
    // refused (not of the kind, too large, empty, no regular file), so that
    // keeping it aside loses nothing. A fault that is not the file's (a
    // missing link target, permission, memory, a read error) leaves it where
    // it is.
    bool refusedForItsBytes() const { return m_refusedForItsBytes; }

    // The settings, never null. Written by callers; saved only by save().
    QSettings& settings() const;

    // The user's file these settings belong to (load() sets it): what is
    // kept beside the settings file goes beside that. settings().fileName()
    // names no file.
    void setFilePath(const QString& path);
    static QString filePathOf(const QSettings& settings);

    // Replaces the file at path with what the settings hold: the text is
    // made, read back and compared key by key, then written by the door. On
    // failure the old file is as it was and failure says why. makeFolder:
    // a missing folder is made first (the program's own settings folder on
    // a first start); a file a user named needs its folder to be there.
    bool save(const QString& path, filedoor::Failure* failure, bool makeFolder = false);

    // The INI text the settings make, as QSettings writes it; empty with a
    // reason when it could not be made whole.
    bool text(QByteArray* bytes, QString* reason);

    // Parses INI text into settings, for tests and fuzzing; false with a
    // reason when it is not of the kind (without a kind check: when it holds
    // no key but lines that are neither keys nor comments).
    bool parse(const QByteArray& bytes, const KindCheck& kind, QString* reason);

    // The per-user settings folder of the organization (".../Velda-Kornish/
    // Korvane"), where the program's INI files live; found without opening
    // any file there.
    static QString userFolder(const QString& organization);
    // The per-user INI file of that name in it ("settings" -> settings.ini).
    static QString userFile(const QString& organization, const QString& name);

    // Kind checks shared by the roads: at least one of groups is present.
    static KindCheck holdsAnyGroup(const QStringList& groups);

private:
    void reset();

    std::unique_ptr<QSettings> m_settings;
    QString m_filePath;
    // A byte-order mark was read: values are written back as UTF-8.
    bool m_utf8 = false;
    bool m_refusedForItsBytes = false;
};

#endif
