/*
 * Moves settings between a dialog's form and what is in force. Loads go through showInForce(),
 * whether a rejection, an opening or a change elsewhere asks for one; apply() and ok() go the
 * other way through applyForm().
 */
#include "foundation/formdialog.h"

#include <QAbstractButton>
#include <QShowEvent>

FormDialog::FormDialog(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

void FormDialog::apply() { applyForm(); }

void FormDialog::ok()
{
    // Applied before accept(), so that whoever reacts to the dialog's acceptance finds the
    // settings already taken.
    applyForm();
    accept();
}

void FormDialog::cancel() { reject(); }

void FormDialog::showInForce()
{
    // Counted first, so formLoads() already includes this load while loadForm() runs.
    ++m_loads;
    loadForm();
}

void FormDialog::inForceChanged()
{
    if (isVisible())
        showInForce();
}

void FormDialog::reject()
{
    showInForce();
    QDialog::reject();
}

void FormDialog::connectButtons(QAbstractButton* okButton, QAbstractButton* applyButton,
                                QAbstractButton* cancelButton)
{
    if (okButton)
        connect(okButton, &QAbstractButton::clicked, this, &FormDialog::ok);
    if (applyButton)
        connect(applyButton, &QAbstractButton::clicked, this, &FormDialog::apply);
    if (cancelButton)
        connect(cancelButton, &QAbstractButton::clicked, this, &FormDialog::cancel);
}

void FormDialog::showEvent(QShowEvent* event)
{
    // A window restored from its icon shows what it held; an opening
    // shows what is in force.
    if (!event->spontaneous())
        showInForce();
    QDialog::showEvent(event);
}
