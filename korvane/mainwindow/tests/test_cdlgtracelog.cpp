// The message log window: the newest 256 lines, one icon per level, line
// breaks, errors raise the window, clear and copy.
#include "mainwindow/cdlgtracelog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Each test gets a new window. The tests post lines through the static Tracer calls, run flush()
// to move them into the list, and only then read lw_log.
class TraceLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mask is read through a static call, so a change made here would reach later tests
        // too. It is saved before SetUp widens it, and TearDown puts it back.
        m_previousMask = Tracer::traceMask();
        log.tracer().setTraceMask(0x1F);
        // Drops whatever was queued before the test. Otherwise the first flush() would add those
        // lines and the exact row counts below would be wrong.
        log.tracer().takeTraceEntries();
    }
    void TearDown() override { log.tracer().setTraceMask(m_previousMask); }

    // Calls the window's slot directly, so the rows are there on return and no event loop has to
    // run.
    void flush() { log.TraceDataAvailable(); }
    // item() returns null for a row outside the list, so the row must exist. That is why most
    // tests assert the count first.
    QString line(int i) const { return log.lw_log->item(i)->text(); }
    // Text without the "hh:mm:ss:zzz  " prefix.
    QString bare(int i) const { return line(i).mid(14); }
    // QIcon has no comparison of its own, so icons are compared by their pixels, both drawn at the
    // same size.
    static QImage iconImage(const QIcon& icon) { return icon.pixmap(16, 16).toImage(); }

    CDlgTraceLog log{nullptr};
    int m_previousMask = 0x0F;
};

} // namespace

TEST_F(TraceLogTest, FormAndTitle)
{
    EXPECT_EQ(log.windowTitle(), QStringLiteral("Message Log"));
    EXPECT_EQ(log.objectName(), QStringLiteral("tracelog"));
    EXPECT_EQ(log.pb_clear->text(), QStringLiteral("Clear"));
    EXPECT_EQ(log.pb_copy->toolTip(), QStringLiteral("Copy content as text to clipboard."));
    EXPECT_FALSE(log.isVisible());
}

TEST_F(TraceLogTest, KeepsTheNewest256LinesScrolledToTheEnd)
{
    log.show();
    // 300 lines into 256 places drop the oldest 44, so row 0 holds entry 44 and row 255 holds
    // entry 299.
    for (int i = 0; i < 300; ++i)
        Tracer::traceInfo(QStringLiteral("entry %1").arg(i));
    flush();
    ASSERT_EQ(log.lw_log->count(), 256);
    EXPECT_EQ(bare(0), QStringLiteral("entry 44"));
    EXPECT_EQ(bare(255), QStringLiteral("entry 299"));
    // The rectangle is in viewport coordinates, so an overlap with the viewport means that at
    // least part of the row is on screen.
    const QRect last = log.lw_log->visualItemRect(log.lw_log->item(255));
    EXPECT_TRUE(log.lw_log->viewport()->rect().intersects(last)) << "newest line scrolled into view";
}

TEST_F(TraceLogTest, LineBreaksMakeLinesOfTheirOwnWithTheSameIcon)
{
    Tracer::traceWarning(QStringLiteral("first\nsecond\nthird"));
    Tracer::traceInfo(QStringLiteral("ends with a break\n"));
    flush();
    // Three rows come from the warning and two from the info line, whose closing break leaves an
    // empty row 4.
    ASSERT_EQ(log.lw_log->count(), 5);
    EXPECT_EQ(bare(0), QStringLiteral("first"));
    // Read with line(), because continuation rows carry no time prefix. bare() would cut 14
    // characters and leave nothing of "second".
    EXPECT_EQ(line(1), QStringLiteral("second"));
    EXPECT_EQ(line(2), QStringLiteral("third"));
    EXPECT_EQ(line(4), QString());
    const QImage warn = iconImage(QIcon(QStringLiteral(":/tracer/warn.png")));
    // Two null images compare equal, so a missing resource would let the loop below pass without
    // proving anything.
    ASSERT_FALSE(warn.isNull());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(iconImage(log.lw_log->item(i)->icon()), warn) << i;
}

TEST_F(TraceLogTest, IconByLevel)
{
    struct Case {
        int level;
        const char* icon;
    };
    // The last two cases of Error and Warning are joined with Debug: with several level bits set,
    // the more severe one picks the icon.
    const Case cases[] = {{Tracer::Error, ":/tracer/redflag.png"},   {Tracer::Error2, ":/tracer/redflag.png"},
                          {Tracer::Warning, ":/tracer/warn.png"},    {Tracer::Debug, ":/tracer/debug.png"},
                          {Tracer::Info, ":/tracer/default.png"},    {Tracer::Error | Tracer::Debug, ":/tracer/redflag.png"},
                          {Tracer::Warning | Tracer::Debug, ":/tracer/warn.png"}};
    for (const Case& c : cases) {
        // Emptied in each round, so that row 0 belongs to the case being tried.
        log.slot_clear_all();
        Tracer::trace(c.level, QStringLiteral("x"));
        flush();
        ASSERT_EQ(log.lw_log->count(), 1) << c.level;
        EXPECT_EQ(iconImage(log.lw_log->item(0)->icon()), iconImage(QIcon(QLatin1String(c.icon)))) << c.level;
    }
    // The icons differ, so the comparisons above tell them apart.
    EXPECT_NE(iconImage(QIcon(QStringLiteral(":/tracer/redflag.png"))),
              iconImage(QIcon(QStringLiteral(":/tracer/default.png"))));
}

TEST_F(TraceLogTest, OnlyErrorsShowTheWindow)
{
    // The three harmless levels go first, since a window already raised by an error could not show
    // that they leave it hidden.
    Tracer::traceWarning(QStringLiteral("w"));
    Tracer::traceDebug(QStringLiteral("d"));
    Tracer::traceInfo(QStringLiteral("i"));
    flush();
    EXPECT_FALSE(log.isVisible());
    Tracer::traceError(QStringLiteral("e"));
    flush();
    EXPECT_TRUE(log.isVisible());
}

TEST_F(TraceLogTest, ClearAndCopy)
{
    Tracer::traceInfo(QStringLiteral("one"));
    Tracer::traceInfo(QStringLiteral("two"));
    flush();
    log.slot_copy_to_clipboard();
    // Rows are copied with their time prefix, and each ends with a line break, the last one
    // included.
    EXPECT_EQ(QApplication::clipboard()->text(), line(0) + QStringLiteral("\n") + line(1) + QStringLiteral("\n"));
    log.slot_clear_all();
    EXPECT_EQ(log.lw_log->count(), 0);
    // Copying an empty list replaces the earlier clipboard text instead of leaving it there.
    log.slot_copy_to_clipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
}

TEST_F(TraceLogTest, TakingAnEmptyQueueAddsNothing)
{
    flush();
    EXPECT_EQ(log.lw_log->count(), 0);
}

// The log comes forward on an error while the user types elsewhere: the
// field keeps the keyboard, and Enter in the log never clears it.
TEST_F(TraceLogTest, ComingForwardKeepsTheFocusAndEnterNeverClears)
{
    QWidget editor;
    auto* field = new QLineEdit(&editor);
    editor.show();
    // focusWidget() reports a field only while its window is the active one, so the editor is
    // activated before the focus is set.
    QApplication::setActiveWindow(&editor);
    field->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), field);

    Tracer::traceError(QStringLiteral("e"));
    flush();
    QCoreApplication::processEvents();
    ASSERT_TRUE(log.isVisible());
    EXPECT_EQ(QApplication::activeWindow(), &editor);
    EXPECT_EQ(QApplication::focusWidget(), field);

    // Qt makes push buttons in a QDialog auto-default unless told otherwise, and Enter would then
    // click one of them.
    for (QPushButton* b : {log.pb_clear, log.pb_copy}) {
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
        EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
    }
    // Enter reaches the log itself, as when the user clicks into it.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Sent straight to the window, past the focus, which is still in the editor. The one row
        // counted below is the error "e".
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&log, &press);
        EXPECT_EQ(log.lw_log->count(), 1) << key;
    }
    EXPECT_TRUE(log.isVisible());
}
