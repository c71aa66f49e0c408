#ifndef KVN_SCRIPTING_SCRIPTPROJECT_H
#define KVN_SCRIPTING_SCRIPTPROJECT_H

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>

class QDomNode;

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

// One box of a panel layout: its place and what it shows.
struct PanelBox {
    QRect rect;
    QString type;
    QString reference;
    QString comment;
};

// A project as plain data: what the editor, its read-only switch and the
// panel editor hold.
struct Content {
    QString script;
    bool readOnly = false;
    QList<PanelBox> panel;
};

// The boxes that the child elements of a "Panel" element describe; one
// without a type, or smaller or larger than a panel can be, is left out.
QList<PanelBox> readPanel(const QDomNode& panel);

// The document as it is written, byte for byte the same in every process.
// False (and nothing in out) when a text holds characters XML cannot carry.
bool write(const Content& project, QByteArray* out);

// A file's bytes as text: UTF-8, or the local 8-bit code page for files
// that are no valid UTF-8 (written by older versions); CR LF as LF.
QString decodeText(const QByteArray& bytes);

// The project read, and what was wrong with the document.
struct Parsed : Content {
    bool wellFormed = false;
    int errorLine = 0;
    int errorColumn = 0;
    QString errorMessage;
    // The document element of a well-formed document that is no project.
    QString otherRoot;
    // "Script" of the "Version" element; 0 when missing or no number.
    int version = 0;
};

// Elements are found by name as first children, so their order does not
// matter; missing ones read as empty. A document whose element is not
// "SCP" is refused (not well formed, otherRoot set).
Parsed parse(const QByteArray& bytes);

} // namespace scriptproject

#endif
