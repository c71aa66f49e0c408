// Reading and writing the script project file.
#include "scripting/scriptproject.h"

#include "scripting/editwidget.h"

#include <QDir>
#include <QStandardPaths>
#include <QTextCodec>
#include <QXmlStreamWriter>

namespace scriptproject {

const char* const kWorkingCopyName = "Korvane.scp";

QString defaultScriptFolder()
{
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
            ++i;
        } else if (QChar::isLowSurrogate(c) || c == 0xFFFE || c == 0xFFFF) {
            return false;
        }
    }
    return true;
}

bool write(const QString& script, bool readOnly, const EditWidget& panel, QByteArray* out)
{
    if (!isXmlText(script))
        return false;
    for (const PanelEntry* e : panel.panelEntries())
        if (!isXmlText(e->type) || !isXmlText(e->reference) || !isXmlText(e->comment))
            return false;

    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.setCodec("UTF-8");
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeDTD(QStringLiteral("<!DOCTYPE KVN-Scripting>"));
    w.writeStartElement(QStringLiteral("SCP"));
    w.writeEmptyElement(QStringLiteral("Version"));
    w.writeAttribute(QStringLiteral("Script"), QString::number(kFormatVersion));
    w.writeStartElement(QStringLiteral("Script"));
    w.writeAttribute(QStringLiteral("protect"), readOnly ? QStringLiteral("1") : QStringLiteral("0"));
    w.writeTextElement(QStringLiteral("Main"), script);
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Settings"));
    w.writeEmptyElement(QStringLiteral("Window"));
    w.writeEndElement();
    w.writeStartElement(QStringLiteral("Panel"));
    panel.savePanel(w);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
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
    if (!p.document.setContent(decodeText(bytes), false, &message, &line, &column)) {
        p.errorMessage = message;
        p.errorLine = line;
        p.errorColumn = column;
        p.document.clear();
        return p;
    }
    p.wellFormed = true;
    const QDomElement root = p.document.firstChildElement(QStringLiteral("SCP"));
    bool ok = false;
    const int version =
        root.firstChildElement(QStringLiteral("Version")).attribute(QStringLiteral("Script"), QStringLiteral("0")).toInt(&ok, 10);
    p.version = ok ? version : 0;
    const QDomElement script = root.firstChildElement(QStringLiteral("Script"));
    p.readOnly = script.attribute(QStringLiteral("protect"), QStringLiteral("0")).toInt() != 0;
    p.script = script.firstChildElement(QStringLiteral("Main")).text();
    p.panel = root.firstChildElement(QStringLiteral("Panel"));
    return p;
}

} // namespace scriptproject
