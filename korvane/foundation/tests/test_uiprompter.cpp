#include "foundation/uiprompter.h"

#include <gtest/gtest.h>

#include <QPrinter>

namespace {

TEST(UiPrompter, ScriptedPrompterAnswersAndRestoresTheQtDialogs)
{
    UiPrompter* const qtDialogs = &UiPrompter::current();
    EXPECT_NE(dynamic_cast<QtUiPrompter*>(qtDialogs), nullptr);
    {
        ScriptedUiPrompter scripted;
        EXPECT_EQ(&UiPrompter::current(), &scripted);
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
    scripted.printAnswers << QString() << QStringLiteral("/tmp/out.pdf");
    EXPECT_FALSE(UiPrompter::current().print(nullptr, &printer));
    EXPECT_TRUE(UiPrompter::current().print(nullptr, &printer));
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), QStringLiteral("/tmp/out.pdf"));
    ASSERT_EQ(scripted.asked.size(), 3);
    EXPECT_EQ(scripted.asked[2].kind, QStringLiteral("print"));
    EXPECT_EQ(scripted.asked[2].dir, QStringLiteral("maker"));
}

} // namespace
