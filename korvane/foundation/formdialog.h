#ifndef KVN_FOUNDATION_FORMDIALOG_H
#define KVN_FOUNDATION_FORMDIALOG_H

#include <QDialog>

class QAbstractButton;

// A dialog kept between openings whose form edits settings held elsewhere.
// The form is loaded from what is in force on every rejection (Cancel,
// Escape and the window's close alike) and each time the dialog is shown,
// so a dropped edit never comes back at the next opening, nor with an OK
// pressed later. Only OK and Apply take the form.
class FormDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FormDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // What is in force into the form, now: the one road by which a form is
    // loaded, whoever asks.
    void showInForce();
    // What is in force changed elsewhere (settings read, a record replaced):
    // a shown form shows it; a hidden one shows it when it is next shown.
    void inForceChanged();
    // Loads since the dialog was made.
    int formLoads() const { return m_loads; }

public slots:
    // The form into the settings.
    void apply();
    void ok();
    void cancel();
    void reject() override;

protected:
    // OK, Apply and Cancel buttons of the form (any of them may be null).
    void connectButtons(QAbstractButton* okButton, QAbstractButton* applyButton, QAbstractButton* cancelButton);
    // What is in force into the form.
    virtual void loadForm() = 0;
    // The form into what is in force.
    virtual void applyForm() = 0;
    void showEvent(QShowEvent* event) override;

private:
    int m_loads = 0;
};

#endif
