#ifndef KVN_TRACE_CAUTOPULSEDIALOG_H
#define KVN_TRACE_CAUTOPULSEDIALOG_H

#include "sensor/records/cautopulsesettings.h"

#include <QDialog>

class QAbstractButton;

// What both pulse-analysis dialogs share: the attached record, which they
// edit in place, and the apply, OK and cancel cycle. Each dialog loads and
// stores its own part of the record.
class CAutoPulseDialog : public QDialog
{
    Q_OBJECT
public:
    // Not owned; the trace window outlives its dialogs.
    void setSettingsRecord(CAutoPulseSettings* settings) { m_settings = settings; }
    // The record into the controls; nothing without a record.
    void showSettings();

signals:
    void settingsChanged();

public slots:
    // The controls into the record, then settingsChanged; nothing without a record.
    void apply();
    void ok();
    // Edits since the last apply are discarded.
    void cancel();

protected:
    CAutoPulseDialog(QWidget* parent, Qt::WindowFlags flags);
    // Connects the dialog's three buttons.
    void connectButtons(QAbstractButton* okButton, QAbstractButton* applyButton, QAbstractButton* cancelButton);
    virtual void loadControls(const CAutoPulseSettings& s) = 0;
    virtual void storeControls(CAutoPulseSettings& s) const = 0;

private:
    CAutoPulseSettings* m_settings = nullptr;
};

#endif
