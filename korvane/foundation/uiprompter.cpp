/*
 * Routes the program's message boxes, file dialogs, text input and printing through one
 * replaceable object. UiPrompter::current() gives the installed prompter or, with none installed,
 * a QtUiPrompter that runs the real modal dialogs. The shorthands such as warning() and question()
 * all end in the virtual message(), so a prompter needs to answer only that one.
 * ScriptedUiPrompter installs itself on construction, notes each request and answers from its
 * queues. Both print() versions share the same check of the output file.
 */
#include "foundation/uiprompter.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QThread>
#include <QFileDialog>
#include <QInputDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace {

// A file whose mark names a copy that is not there is offered in a box to
// be taken as it is, on the program's own thread only (a read elsewhere
// refuses it).
struct TakeAsItIsAsked {
    // Runs during static initialisation through the object declared below, so the question is
    // registered before main() starts. The lambda looks up the prompter at each call, so one
    // installed later answers too.
    TakeAsItIsAsked()
    {
        filedoor::setTakeAsItIsQuestion([](const QString& title, const QString& text) {
            QCoreApplication* app = QCoreApplication::instance();
            // Widgets need a QApplication and its thread. The cast also fails for a null or plain
            // QCoreApplication, and the answer is then no, without a box.
            if (!qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread())
                return false;
            return UiPrompter::current().question(nullptr, title, text);
        });
    }
} takeAsItIsAsked;

// Returns a reference to the pointer, so install() can assign through it; null stands for the Qt
// dialogs.
UiPrompter*& installedPrompter()
{
    static UiPrompter* p = nullptr;
    return p;
}

} // namespace

UiPrompter& UiPrompter::current()
{
    static QtUiPrompter qtPrompter;
    UiPrompter* p = installedPrompter();
    return p ? *p : qtPrompter;
}

// The returned pointer lets callers nest: whoever installs keeps it and passes it back when done,
// so prompters must be taken down in reverse order.
UiPrompter* UiPrompter::install(UiPrompter* prompter)
{
    UiPrompter* previous = installedPrompter();
    installedPrompter() = prompter;
    return previous;
}

// The fallback drops the picture and goes through message(), so the scripted prompter records it
// as "message" with icon 0 (NoIcon) and takes a button answer for it.
void UiPrompter::pictureMessage(QWidget* parent, const QPixmap&, const QString& title, const QString& text)
{
    message(parent, QMessageBox::NoIcon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void UiPrompter::information(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Information, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void UiPrompter::warning(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void UiPrompter::critical(QWidget* parent, const QString& title, const QString& text)
{
    message(parent, QMessageBox::Critical, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// No is the default button, so pressing Enter or a scripted prompter without a queued answer
// declines.
bool UiPrompter::question(QWidget* parent, const QString& title, const QString& text)
{
    return message(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                   QMessageBox::No)
        == QMessageBox::Yes;
}

QMessageBox::StandardButton QtUiPrompter::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                  const QString& text, QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

void QtUiPrompter::pictureMessage(QWidget* parent, const QPixmap& picture, const QString& title,
                                  const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setIconPixmap(picture);
    box.exec();
}

QString QtUiPrompter::openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString QtUiPrompter::saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString QtUiPrompter::textInput(QWidget* parent, const QString& title, const QString& label, const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    // Keeps the two outcomes apart: null means cancelled, while an accepted but empty field must
    // come back empty and not null. Callers have to test isNull(), as isEmpty() is true for both.
    return ok ? (text.isNull() ? QLatin1String("") : text) : QString();
}

namespace {

// Printing to a file writes it directly: a FIFO would hold the program and
// a folder cannot be written, so both are refused before anything prints.
bool printTargetAccepted(const QPrinter* printer)
{
    const QString file = printer->outputFileName();
    filedoor::Failure failure;
    // An empty name means the printout goes to a device and not to a file, so there is nothing to
    // check.
    if (file.isEmpty() || filedoor::canWrite(file, &failure))
        return true;
    // traceError() logs the reason and returns false, which becomes the refusal.
    return Tracer::traceError(failure.message(QCoreApplication::translate("UiPrompter", "Cannot print to the file")));
}

} // namespace

bool QtUiPrompter::print(QWidget* parent, QPrinter* printer)
{
    QPrintDialog dialog(printer, parent);
    // The target is checked only after the dialog was accepted, since the user may choose the
    // output file there. A refused file looks like a cancelled dialog to the caller; the trace log
    // tells them apart.
    return dialog.exec() == QDialog::Accepted && printTargetAccepted(printer);
}

ScriptedUiPrompter::ScriptedUiPrompter()
    : m_previous(UiPrompter::install(this))
{
}

// Puts back whatever was current before, which may be another scripted prompter. Nested ones must
// end in reverse order of construction, or a pointer to a destroyed one would be installed.
ScriptedUiPrompter::~ScriptedUiPrompter()
{
    UiPrompter::install(m_previous);
}

QMessageBox::StandardButton ScriptedUiPrompter::message(QWidget*, QMessageBox::Icon icon, const QString& title,
                                                        const QString& text, QMessageBox::StandardButtons,
                                                        QMessageBox::StandardButton defaultButton)
{
    // The request is recorded before the answer is chosen, so asked also lists boxes that fell
    // back to their default.
    asked.append({QStringLiteral("message"), title, text, QString(), int(icon)});
    if (!buttonAnswers.isEmpty())
        return buttonAnswers.takeFirst();
    return defaultButton == QMessageBox::NoButton ? QMessageBox::Ok : defaultButton;
}

QString ScriptedUiPrompter::openFileName(QWidget*, const QString& caption, const QString& dir,
                                         const QString& filter)
{
    asked.append({QStringLiteral("open"), caption, filter, dir, 0});
    // Open and save dialogs draw on the same queue, so answers must be queued in the order of the
    // calls, whichever kind they are.
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedUiPrompter::saveFileName(QWidget*, const QString& caption, const QString& dir,
                                         const QString& filter)
{
    asked.append({QStringLiteral("save"), caption, filter, dir, 0});
    return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
}

QString ScriptedUiPrompter::textInput(QWidget*, const QString& title, const QString& label, const QString& initial)
{
    asked.append({QStringLiteral("text"), title, label, initial, 0});
    return textAnswers.isEmpty() ? QString() : textAnswers.takeFirst();
}

// Stands in for the dialog by setting up the printer as if the user had chosen a PDF file. An
// answer is used up even when the printer is null.
bool ScriptedUiPrompter::print(QWidget*, QPrinter* printer)
{
    asked.append({QStringLiteral("print"), QString(), QString(), printer ? printer->creator() : QString(), 0});
    const QString file = printAnswers.isEmpty() ? QString() : printAnswers.takeFirst();
    if (file.isEmpty() || !printer)
        return false;
    // The format is set explicitly so that the output is PDF whatever suffix the file name has.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(file);
    // The same check as after the real dialog, so tests can reach the refusal of a FIFO or a
    // folder.
    return printTargetAccepted(printer);
}
