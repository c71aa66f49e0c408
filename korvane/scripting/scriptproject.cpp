// Reading and writing the script project file.
#include "scripting/scriptproject.h"

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QStandardPaths>
#include <QTextCodec>
#include <QXmlStreamWriter>

namespace scriptproject {

// Turns a project into an XML document and back, with no state kept between calls. Writing checks
// every text with isXmlText first and builds the document in a buffer of its own. Reading runs the
// other way: decodeText settles the encoding, a DOM is built from the decoded text, and readPanel
// turns the panel's children into boxes. Element and attribute names are literals in both
// directions, so a name changed in write must change in parse or readPanel too.
const char* const kWorkingCopyName = "Korvane.scp";

namespace {

constexpr int kLoadMinSize = 20;
// Far beyond any screen; keeps the right and bottom edges of a loaded box
// within int.
constexpr int kMaxCoordinate = 100000;

// Integer attributes as the loader reads them: a text that is no number is 0.
int intAttribute(const QDomElement& e, const QString& name)
{
    // Overflow counts as no number too. A missing Rx or Ry thus puts a box at 0, while a missing
    // Rw or Rh gives 0, which is under the minimum size and drops the box.
    bool ok = false;
    const int v = e.attribute(name, QStringLiteral("0")).toInt(&ok, 10);
    return ok ? v : 0;
}

} // namespace

QString defaultScriptFolder()
{
    // Set but empty counts as unset.
    const QString overridden = qEnvironmentVariable("KVN_SCRIPT_FOLDER");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
           QStringLiteral("/Velda-Kornish/Korvane/Script Measurements");
}

bool isXmlText(const QString& text)
{
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < 0x20) {
            if (c != 0x9 && c != 0xA && c != 0xD)
                return false;
        } else if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= n || !QChar::isLowSurrogate(text.at(i + 1).unicode()))
                return false;
            // Steps over the low half just checked; met by itself in the next round it would be
            // refused as a lone surrogate.
            ++i;
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

QList<PanelBox> readPanel(const QDomNode& panel)
{
    QList<PanelBox> boxes;
    // A null panel has no first child and gives an empty list. Comments and text between elements
    // are skipped; an element's tag name is not looked at, just its attributes.
    for (QDomNode n = panel.firstChild(); !n.isNull(); n = n.nextSibling()) {
        const QDomElement e = n.toElement();
        if (e.isNull())
            continue;
        const QString type = e.attribute(QStringLiteral("Type"));
        if (type.isEmpty())
            continue;
        const int x = intAttribute(e, QStringLiteral("Rx"));
        const int y = intAttribute(e, QStringLiteral("Ry"));
        const int w = intAttribute(e, QStringLiteral("Rw"));
        const int h = intAttribute(e, QStringLiteral("Rh"));
        // Sizes beyond any screen would overflow the right and bottom edges.
        if (x < 0 || y < 0 || w < kLoadMinSize || h < kLoadMinSize || x > kMaxCoordinate || y > kMaxCoordinate ||
            w > kMaxCoordinate || h > kMaxCoordinate)
            continue;
        boxes.append({QRect(x, y, w, h), type, e.attribute(QStringLiteral("Ref")), e.attribute(QStringLiteral("Comm"))});
    }
    return boxes;
}

bool write(const Content& project, QByteArray* out)
{
    if (!isXmlText(project.script))
        return false;
    for (const PanelBox& b : project.panel)
        if (!isXmlText(b.type) || !isXmlText(b.reference) || !isXmlText(b.comment))
            return false;

    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setCodec("UTF-8");
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeDTD(QStringLiteral("<!DOCTYPE KVN-Scripting>"));
    w.writeStartElement(QStringLiteral("SCP"));
    // An empty element takes attributes until the next element is started, so its writeAttribute
    // calls have to follow it directly.
    w.writeEmptyElement(QStringLiteral("Version"));
    w.writeAttribute(QStringLiteral("Script"), QString::number(kFormatVersion));
    w.writeStartElement(QStringLiteral("Script"));
    w.writeAttribute(QStringLiteral("protect"), project.readOnly ? QStringLiteral("1") : QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("Main"), project.script);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Settings"));
    w.writeEmptyElement(QStringLiteral("Window"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Panel"));
    for (const PanelBox& b : project.panel) {
        w.writeEmptyElement(QStringLiteral("Entry"));
        w.writeAttribute(QStringLiteral("Type"), b.type);
        w.writeAttribute(QStringLiteral("Ref"), b.reference);
        w.writeAttribute(QStringLiteral("Comm"), b.comment);
        w.writeAttribute(QStringLiteral("Rx"), QString::number(b.rect.x()));
        w.writeAttribute(QStringLiteral("Ry"), QString::number(b.rect.y()));
        w.writeAttribute(QStringLiteral("Rw"), QString::number(b.rect.width()));
        w.writeAttribute(QStringLiteral("Rh"), QString::number(b.rect.height()));
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    // The caller's array is assigned only past this point, so a failed write leaves it as it was.
    if (w.hasError())
        return false;
    // The formatter starts the type line on a line of its own.
    if (bytes.startsWith('\n'))
        bytes.remove(0, 1);
    *out = bytes;
    return true;
}

QString decodeText(const QByteArray& bytes)
{
    QTextCodec::ConverterState state;
    QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    // One bad sequence has the whole file decoded again: a lone 0xE9 between ASCII letters is no
    // valid UTF-8, so all bytes are then read in the local code page.
    if (state.invalidChars > 0)
        text = QString::fromLocal8Bit(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

Parsed parse(const QByteArray& bytes)
{
    Parsed p;
    QString message;
    int line = 0;
    int column = 0;
    QDomDocument document;
    if (!document.setContent(decodeText(bytes), false, &message, &line, &column)) {
        p.errorMessage = message;
        p.errorLine = line;
        p.errorColumn = column;
        return p;
    }
    // A well-formed document of another kind is no project: taken as one it
    // would load as empty and be overwritten by the next save.
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("SCP")) {
        // Not empty on this path even for a null root, so a caller can tell a foreign document
        // from a syntax error, which leaves otherRoot empty.
        p.otherRoot = root.isNull() ? QStringLiteral("?") : root.tagName();
        p.errorMessage = QStringLiteral("the document element is <%1>, not <SCP>").arg(p.otherRoot);
        return p;
    }
    p.wellFormed = true;
    bool ok = false;
    // Without a Version element the attribute call on the null element returns the default, 0. An
    // old version is not refused here; the caller gets the number.
    const int version =
        root.firstChildElement(QStringLiteral("Version")).attribute(QStringLiteral("Script"), QStringLiteral("0")).toInt(&ok, 10);
    p.version = ok ? version : 0;
    const QDomElement script = root.firstChildElement(QStringLiteral("Script"));
    // Text that is no number reads as 0 and leaves the switch off; any number but 0, such as 2,
    // turns it on.
    p.readOnly = script.attribute(QStringLiteral("protect"), QStringLiteral("0")).toInt() != 0;
    p.script = script.firstChildElement(QStringLiteral("Main")).text();
    p.panel = readPanel(root.firstChildElement(QStringLiteral("Panel")));
    return p;
}

} // namespace scriptproject
