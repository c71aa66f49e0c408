/*
 * Keeps a text box to one line by two routes: an event filter on the box swallows Return and
 * Enter, and a textChanged handler deletes the breaks and tabs that arrive in any other way.
 */
#include "foundation/singlelinetext.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

bool breaksTheLine(QChar c)
{
    // toPlainText gives every block and line separator as '\n'.
    return c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator
           || c == QChar::ParagraphSeparator;
}

class OneLineGuard : public QObject
{
public:
    explicit OneLineGuard(QPlainTextEdit* edit)
        : QObject(edit)
        , m_edit(edit)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_edit && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

    void takeOutBreaks()
    {
        const QString text = m_edit->toPlainText();
        // Removing characters changes the text and so brings this method in again; that nested
        // call finds nothing left to take out and ends here.
        if (std::none_of(text.begin(), text.end(), breaksTheLine))
            return;
        // One step for Undo together with the paste that brought them.
        QTextCursor cursor(m_edit->document());
        cursor.joinPreviousEditBlock();
        // From the end to the start, so that a removal does not shift the positions still to be
        // looked at: in "a\nb\tc" index 3 goes first, then index 1.
        for (int i = text.size() - 1; i >= 0; --i) {
            if (!breaksTheLine(text.at(i)))
                continue;
            cursor.setPosition(i);
            cursor.setPosition(i + 1, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.endEditBlock();
    }

private:
    QPlainTextEdit* m_edit;
};

} // namespace

void keepToOneLine(QPlainTextEdit* edit)
{
    edit->setTabChangesFocus(true);
    // The box is the guard's parent and deletes it, so m_edit is valid as long as the guard lives.
    auto* guard = new OneLineGuard(edit);
    edit->installEventFilter(guard);
    QObject::connect(edit, &QPlainTextEdit::textChanged, guard, [guard] { guard->takeOutBreaks(); });
}
