#ifndef KVN_TESTSUPPORT_TYPING_H
#define KVN_TESTSUPPORT_TYPING_H

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>

namespace kvntest {

// The text key by key into the widget. A character outside ASCII comes as
// a key that carries only its text, as a keyboard layout or an input method
// sends it ("−", "µ").
inline void typeKeys(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Types into a field as a user does: its window active, the focus in it,
// what it shows selected, the text key by key (typeKeys), then Return.
// Whether the field had the focus.
inline bool typeIntoField(QLineEdit* field, const QString& text)
{
    QApplication::setActiveWindow(field->window());
    field->setFocus();
    QApplication::processEvents();
    const bool focused = field->hasFocus();
    field->selectAll();
    typeKeys(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    return focused;
}

} // namespace kvntest

#endif
