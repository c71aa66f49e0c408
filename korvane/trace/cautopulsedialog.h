#ifndef KVN_TRACE_CAUTOPULSEDIALOG_H
#define KVN_TRACE_CAUTOPULSEDIALOG_H

#include "sensor/records/cautopulsesettings.h"

#include "foundation/formdialog.h"

// What both pulse-analysis dialogs share: the attached record, which they
// edit in place. Each dialog loads and stores its own part of the record.
class CAutoPulseDialog : public FormDialog
{
    Q_OBJECT
public:
    // Not owned; the trace window outlives its dialogs.
    void setSettingsRecord(CAutoPulseSettings* settings) { m_settings = settings; }

signals:
    void settingsChanged();

protected:
    CAutoPulseDialog(QWidget* parent, Qt::WindowFlags flags);
    // The record into the controls; nothing without a record.
    void loadForm() override;
    // The controls into the record, then settingsChanged; nothing without a record.
    void applyForm() override;
    virtual void loadControls(const CAutoPulseSettings& s) = 0;
    virtual void storeControls(CAutoPulseSettings& s) const = 0;

private:
    CAutoPulseSettings* m_settings = nullptr;
};

#endif
