#ifndef KVN_TESTSUPPORT_QTPRINTERS_H
#define KVN_TESTSUPPORT_QTPRINTERS_H

// GoogleTest printers for Qt's text types, so that a failed comparison shows
// the text ("Start", { "a", "b" }) instead of the object's bytes. Every test
// source of the program's areas sees them (kvn_testsupport adds this header
// to each compile); a QStringList prints through the QString printer.

#include <QByteArray>
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

#endif
