#ifndef KVN_FOUNDATION_UIPROMPTER_H
#define KVN_FOUNDATION_UIPROMPTER_H

#include <QMessageBox>
#include <QString>
#include <QStringList>

class QPrinter;
class QWidget;

// Every message box and file dialog of the program goes through the current
// prompter, so that tests can answer them without anything modal running.
class UiPrompter
{
public:
    virtual ~UiPrompter() = default;

    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;
    // Empty when the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    // One line of text; a null string when the user cancelled.
    virtual QString textInput(QWidget* parent, const QString& title, const QString& label,
                              const QString& initial) = 0;
    // The print dialog for the printer; true when the user accepted it, and
    // the printer then holds the choice (device, pages, output file).
    virtual bool print(QWidget* parent, QPrinter* printer) = 0;

    // A box with one OK button that shows the program's own picture in
    // place of a standard icon. Prompters that show nothing take it as a
    // plain message without icon.
    virtual void pictureMessage(QWidget* parent, const QPixmap& picture, const QString& title, const QString& text);

    // Shorthands for the usual boxes.
    void information(QWidget* parent, const QString& title, const QString& text);
    void warning(QWidget* parent, const QString& title, const QString& text);
    void critical(QWidget* parent, const QString& title, const QString& text);
    bool question(QWidget* parent, const QString& title, const QString& text);

    // The prompter in use; the Qt dialogs unless one was installed.
    static UiPrompter& current();
    // Installs a prompter (nullptr: back to the Qt dialogs) and returns the
    // previous one. The caller keeps ownership.
    static UiPrompter* install(UiPrompter* prompter);
};

// The real dialogs.
class QtUiPrompter : public UiPrompter
{
public:
    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString textInput(QWidget* parent, const QString& title, const QString& label, const QString& initial) override;
    bool print(QWidget* parent, QPrinter* printer) override;
    void pictureMessage(QWidget* parent, const QPixmap& picture, const QString& title,
                        const QString& text) override;
};

// For tests: answers from queues, records what was asked, and installs
// itself for its lifetime.
class ScriptedUiPrompter : public UiPrompter
{
public:
    struct Asked {
        QString kind;   // "message", "open", "save", "text" or "print"
        QString title;
        QString text;   // message text, the file dialog's filter or the input's label
        QString dir;    // the file dialog's folder, the input's initial text or the printer's creator
        int icon = 0;
    };

    ScriptedUiPrompter();
    ~ScriptedUiPrompter() override;

    QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QString textInput(QWidget* parent, const QString& title, const QString& label, const QString& initial) override;
    // A queued print answer is the PDF file the printout goes to; an empty
    // one, or none, cancels the dialog.
    bool print(QWidget* parent, QPrinter* printer) override;

    // Without a queued answer a box answers its default button (or Ok) and a
    // file dialog, text input or print dialog answers "cancelled". A null
    // QString() among the text answers is a cancelled input.
    QList<QMessageBox::StandardButton> buttonAnswers;
    QStringList fileAnswers;
    QStringList textAnswers;
    QStringList printAnswers;
    QList<Asked> asked;

private:
    UiPrompter* m_previous;
};

#endif
