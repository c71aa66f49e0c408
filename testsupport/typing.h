#ifndef KVN_TESTSUPPORT_TYPING_H
#define KVN_TESTSUPPORT_TYPING_H

#include <QApplication>
#include <QLineEdit>
#include <QString>
#include <QTest>

namespace kvntest {

// Types into a field as a user does: its window active, the focus in it,
// what it shows selected, the text key by key, then Return. A character
// outside ASCII comes as a key that carries only its text, as a keyboard
// layout or an input method sends it ("−", "µ"). Whether the field had the
// focus.
inline bool typeIntoField(QLineEdit* field, const QString& text)
{
    QApplication::setActiveWindow(field->window());
    field->setFocus();
    QApplication::processEvents();
    const bool focused = field->hasFocus();
    field->selectAll();
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(field, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::keyClick(field, Qt::Key_Return);
    return focused;
}

} // namespace kvntest

#endif
