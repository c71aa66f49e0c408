#ifndef KVN_SCRIPTING_SCRIPTPROJECT_H
#define KVN_SCRIPTING_SCRIPTPROJECT_H

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>

class EditWidget;

// The script project file: script text, read-only switch and panel layout
// in an XML document of type "KVN-Scripting", UTF-8 without declaration.
namespace scriptproject {

// Larger files are neither read nor written: a project the window saves
// always loads again (large scripts and panels included).
constexpr qint64 kMaxProjectBytes = 8 * 1024 * 1024;
constexpr qint64 kMaxPlainScriptBytes = 10240;
constexpr int kFormatVersion = 2;

// The working copy beside each settings file.
extern const char* const kWorkingCopyName;

// The folder in which the open dialog starts by default: the user's
// documents folder plus "Velda-Kornish/Korvane/Script Measurements" (not
// created); the environment variable KVN_SCRIPT_FOLDER replaces it.
QString defaultScriptFolder();

// True when XML 1.0 can carry every character of the text.
bool isXmlText(const QString& text);

// The document as it is written, byte for byte the same in every process.
// False (and nothing in out) when a text holds characters XML cannot carry.
bool write(const QString& script, bool readOnly, const EditWidget& panel, QByteArray* out);

// A file's bytes as text: UTF-8, or the local 8-bit code page for files
// that are no valid UTF-8 (written by older versions); CR LF as LF.
QString decodeText(const QByteArray& bytes);

struct Parsed {
    bool wellFormed = false;
    int errorLine = 0;
    int errorColumn = 0;
    QString errorMessage;
    // "Script" of the "Version" element; 0 when missing or no number.
    int version = 0;
    bool readOnly = false;
    QString script;
    QDomDocument document;
    // The "Panel" element; null when there is none.
    QDomElement panel;
};

// Elements are found by name as first children, so their order does not
// matter; missing ones read as empty.
Parsed parse(const QByteArray& bytes);

} // namespace scriptproject

#endif
