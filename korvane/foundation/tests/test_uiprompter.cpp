/*
 * Exercises the prompter through UiPrompter::current(), the way program code reaches it, with a
 * ScriptedUiPrompter standing in for the dialogs. Each test queues answers, makes the calls, then
 * compares the return values with what the prompter noted in asked. Constructing the scripted
 * prompter installs it and destroying it puts the previous one back, so the scope of the local
 * object decides who answers. The last test also reads the trace log, because a refused print
 * target is reported there and not in a box.
 */
#include "foundation/uiprompter.h"

#include "foundation/tracer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

TEST(UiPrompter, ScriptedPrompterAnswersAndRestoresTheQtDialogs)
{
    UiPrompter* const qtDialogs = &UiPrompter::current();
    EXPECT_NE(dynamic_cast<QtUiPrompter*>(qtDialogs), nullptr);
    {
        ScriptedUiPrompter scripted;
        EXPECT_EQ(&UiPrompter::current(), &scripted);
        // One answer serves two questions: the first takes Yes, the second finds the queue empty
        // and gets the default button of question(), which is No.
        scripted.buttonAnswers << QMessageBox::Yes;
        EXPECT_TRUE(UiPrompter::current().question(nullptr, QStringLiteral("T"), QStringLiteral("Sure?")));
        EXPECT_FALSE(UiPrompter::current().question(nullptr, QStringLiteral("T"), QStringLiteral("Again?")));
        EXPECT_TRUE(UiPrompter::current().openFileName(nullptr, QStringLiteral("Open"), QStringLiteral("/x"),
                                                       QStringLiteral("*.col"))
                        .isEmpty());
        scripted.fileAnswers << QStringLiteral("/tmp/a.col");
        EXPECT_EQ(UiPrompter::current().saveFileName(nullptr, QStringLiteral("Save"), QString(), QString()),
                  QStringLiteral("/tmp/a.col"));
        UiPrompter::current().warning(nullptr, QStringLiteral("W"), QStringLiteral("careful"));
        // Two questions, one open, one save and one warning make five entries, indexed 0 to 4 in
        // call order. ASSERT stops the test here, so the indexing below stays in range.
        ASSERT_EQ(scripted.asked.size(), 5);
        EXPECT_EQ(scripted.asked[1].text, QStringLiteral("Again?"));
        EXPECT_EQ(scripted.asked[2].kind, QStringLiteral("open"));
        EXPECT_EQ(scripted.asked[2].dir, QStringLiteral("/x"));
        EXPECT_EQ(scripted.asked[4].icon, int(QMessageBox::Warning));
    }
    EXPECT_EQ(&UiPrompter::current(), qtDialogs);
}

TEST(UiPrompter, ScriptedPrintDialogCancelsOrPrintsToThePdfFileGiven)
{
    ScriptedUiPrompter scripted;
    QPrinter printer;
    printer.setCreator(QStringLiteral("maker"));
    EXPECT_FALSE(UiPrompter::current().print(nullptr, &printer)) << "no answer: cancelled";
    // The empty string is consumed as a cancelled dialog, so the second call fails and the third
    // gets the PDF file.
    scripted.printAnswers << QString() << QStringLiteral("/tmp/out.pdf");
    EXPECT_FALSE(UiPrompter::current().print(nullptr, &printer));
    EXPECT_TRUE(UiPrompter::current().print(nullptr, &printer));
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), QStringLiteral("/tmp/out.pdf"));
    ASSERT_EQ(scripted.asked.size(), 3);
    EXPECT_EQ(scripted.asked[2].kind, QStringLiteral("print"));
    EXPECT_EQ(scripted.asked[2].dir, QStringLiteral("maker"));
}

// Printing to a FIFO would hold the program, to a folder fail half way:
// both are refused before anything is printed, named with the reason.
TEST(UiPrompter, PrintingToAFifoOrAFolderIsRefused)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath(QStringLiteral("out.pdf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath(QStringLiteral("folder.pdf"));
    ASSERT_TRUE(QDir().mkdir(folder));
    Tracer tracer;
    // The queue is shared by the whole process; emptying it first keeps lines from earlier tests
    // out of the comparison below.
    tracer.takeTraceEntries();
    ScriptedUiPrompter scripted;
    scripted.printAnswers << fifo << folder << dir.filePath(QStringLiteral("new.pdf"));
    QPrinter printer;
    EXPECT_FALSE(UiPrompter::current().print(nullptr, &printer));
    EXPECT_FALSE(UiPrompter::current().print(nullptr, &printer));
    EXPECT_TRUE(UiPrompter::current().print(nullptr, &printer));
    QStringList errors;
    // Each text starts with a time such as "12:34:56:789" (12 characters) and two spaces, so
    // mid(14) leaves the bare message.
    for (const TraceEntry& e : tracer.takeTraceEntries())
        errors << e.text.mid(14);
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Cannot print to the file '%1': it is no regular file.").arg(fifo),
                                   QStringLiteral("Cannot print to the file '%1': it is a folder.").arg(folder)}));
}

} // namespace
