// Typed script work through the main window's lives: keys typed into the
// Script Based editor, its own Open and Save buttons, the questions
// answered, the Exit and the next start in the same home. The work is never
// shown as saved where it is not, and never lost at Exit without a box.
#include "mainwindowrun.h"

#include "foundation/uiprompter.h"
#include "scripting/terminaldlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTest>

#include <memory>

namespace {

class ScriptWorkTest : public mainwindowtest::MainWindowRun
{
protected:
    void TearDown() override
    {
        MainWindowRun::TearDown();
        QDir(workingCopy()).removeRecursively();
    }

    static QString workingCopy()
    {
        return QFileInfo(settingsPath()).absoluteDir().filePath(QStringLiteral("Korvane.scp"));
    }

    // A start of the program, with the script window opened from its menu
    // entry, as the user opens it.
    TerminalDlg* startScript()
    {
        start();
        open(QStringLiteral("TerminalDlg"));
        auto* script = window<TerminalDlg>(QStringLiteral("TerminalDlg"));
        EXPECT_TRUE(script && script->isVisible());
        return script;
    }
    void exitAndEnd()
    {
        exit();
        end();
    }

    static void typeLine(TerminalDlg* script, const QString& line)
    {
        QPlainTextEdit* editor = script->te_commands;
        editor->setFocus();
        QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(editor, Qt::Key_Return);
        QTest::keyClicks(editor, line);
    }
    // A start with a line typed and saved as the project `proj` with the
    // window's Save As.
    TerminalDlg* startWithSavedLine(const QString& proj)
    {
        TerminalDlg* script = startScript();
        if (!script)
            return nullptr;
        typeLine(script, QStringLiteral("kvn.print(1);"));
        prompter.fileAnswers = QStringList{proj};
        QTest::mouseClick(script->pb_saveas, Qt::LeftButton);
        return script;
    }
    static void press(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The questions of the script window asked since the last call.
    QStringList questions()
    {
        QStringList texts;
        for (const ScriptedUiPrompter::Asked& a : prompter.asked)
            if (a.kind == QLatin1String("message") && a.title == QLatin1String("Script Based"))
                texts << a.text;
        prompter.asked.clear();
        return texts;
    }

    ScriptedUiPrompter prompter;
};

const QString kUnsaved = QStringLiteral("The script has unsaved changes.\nDo you want to save them first?");

} // namespace

// A line typed, the same project opened with Save answered: the editor shows
// what the save wrote, and the next Save keeps it. A line typed after that
// goes through the Exit without a question and comes back at the next
// start as unsaved work: Open asks before it goes.
TEST_F(ScriptWorkTest, TypedLinesSurviveASaveAnsweredToOpenAndARestart)
{
    const QString proj = m_dir.filePath(QStringLiteral("proj1.scp"));
    TerminalDlg* script = startWithSavedLine(proj);
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(script->project(), proj);

    typeLine(script, QStringLiteral("kvn.print(2);"));
    const QString typed = script->te_commands->toPlainText();
    prompter.asked.clear();
    prompter.fileAnswers = QStringList{proj};
    prompter.buttonAnswers = {QMessageBox::Save};
    press(script->pb_load);
    EXPECT_EQ(questions(), QStringList{kUnsaved});
    EXPECT_EQ(script->te_commands->toPlainText(), typed);
    EXPECT_FALSE(script->pb_undo->isEnabled());
    press(script->pb_save);
    EXPECT_TRUE(mainwindowtest::contentOf(proj).contains("kvn.print(2);"));

    typeLine(script, QStringLiteral("kvn.print(3);"));
    const QString atExit = script->te_commands->toPlainText();
    exitAndEnd();
    EXPECT_TRUE(questions().isEmpty()) << "the Exit asks nothing: the working copy keeps the script";
    EXPECT_FALSE(mainwindowtest::contentOf(proj).contains("kvn.print(3);"));

    script = startScript();
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->te_commands->toPlainText(), atExit);
    EXPECT_EQ(script->l_file->text(), QStringLiteral("proj1.scp"));
    prompter.fileAnswers = QStringList{proj};
    prompter.buttonAnswers = {QMessageBox::Cancel};
    press(script->pb_load);
    EXPECT_EQ(questions(), QStringList{kUnsaved});
    EXPECT_EQ(script->te_commands->toPlainText(), atExit);

    // Saved, the next start opens the project without a question.
    press(script->pb_save);
    exitAndEnd();
    script = startScript();
    ASSERT_NE(script, nullptr);
    prompter.fileAnswers = QStringList{proj};
    press(script->pb_load);
    EXPECT_TRUE(questions().isEmpty());
    EXPECT_EQ(script->te_commands->toPlainText(), atExit);
}

// A working copy the Exit cannot write (here a folder stands in its place)
// is told in a box before the program ends, naming it and why, and the
// script typed can be saved to another file, which the next start names.
TEST_F(ScriptWorkTest, AWorkingCopyTheExitCannotWriteIsToldAndTheScriptSavedElsewhere)
{
    TerminalDlg* script = startScript();
    ASSERT_NE(script, nullptr);
    typeLine(script, QStringLiteral("kvn.print('only here');"));
    ASSERT_TRUE(QDir().mkpath(workingCopy()));
    const QString rescued = m_dir.filePath(QStringLiteral("rescued.scp"));
    prompter.asked.clear();
    prompter.buttonAnswers = {QMessageBox::Save};
    prompter.fileAnswers = QStringList{rescued};
    exitAndEnd();
    ASSERT_FALSE(prompter.asked.isEmpty());
    const ScriptedUiPrompter::Asked box = prompter.asked.first();
    EXPECT_EQ(box.title, QStringLiteral("Korvane"));
    EXPECT_EQ(box.icon, int(QMessageBox::Warning));
    EXPECT_EQ(box.text, QStringLiteral("The script working copy could not be saved to '%1': it is a folder.\n"
                                       "The script has changes that are saved nowhere else.\n"
                                       "Do you want to save the script to another file?")
                            .arg(workingCopy()));
    EXPECT_TRUE(mainwindowtest::contentOf(rescued).contains("kvn.print('only here');"));
    EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value(QStringLiteral("Script/script.file")),
              rescued);
}

// Reset to Defaults on the script window asks about typed work: Cancel keeps
// it, Discard drops it, and the editor then holds the defaults' empty
// script, of no file: nothing unsaved, and the next Save asks for a name.
TEST_F(ScriptWorkTest, ResetToDefaultsDiscardsWhatTheAnswerDiscards)
{
    const QString proj = m_dir.filePath(QStringLiteral("proj2.scp"));
    TerminalDlg* script = startWithSavedLine(proj);
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(script->project(), proj);
    typeLine(script, QStringLiteral("kvn.print(2);"));
    const QString typed = script->te_commands->toPlainText();
    ASSERT_TRUE(win->actionMeasDefault->isEnabled());

    prompter.asked.clear();
    prompter.buttonAnswers = {QMessageBox::Cancel};
    win->actionMeasDefault->trigger();
    EXPECT_EQ(questions(), QStringList{kUnsaved});
    EXPECT_EQ(script->te_commands->toPlainText(), typed);
    EXPECT_EQ(script->project(), proj);

    prompter.buttonAnswers = {QMessageBox::Discard};
    win->actionMeasDefault->trigger();
    EXPECT_EQ(questions(), QStringList{kUnsaved});
    EXPECT_EQ(script->te_commands->toPlainText(), QString());
    EXPECT_EQ(script->project(), QString());
    EXPECT_EQ(script->l_file->text(), QString());
    EXPECT_FALSE(script->pb_undo->isEnabled());
    EXPECT_FALSE(mainwindowtest::contentOf(proj).contains("kvn.print(2);")) << "discarded, not saved";

    // Nothing unsaved: a second reset asks nothing; the next Save asks for
    // a file name.
    win->actionMeasDefault->trigger();
    EXPECT_TRUE(questions().isEmpty());
    typeLine(script, QStringLiteral("kvn.print(3);"));
    const QString other = m_dir.filePath(QStringLiteral("other.scp"));
    prompter.fileAnswers = QStringList{other};
    press(script->pb_save);
    EXPECT_EQ(script->project(), other);
    EXPECT_TRUE(mainwindowtest::contentOf(other).contains("kvn.print(3);"));
}
