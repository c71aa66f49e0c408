#ifndef KVN_TRACE_CDLGAUTOPULSE_H
#define KVN_TRACE_CDLGAUTOPULSE_H

#include "sensor/cautopulsesettings.h"
#include "ui_dlgautopulse.h"

#include <QDialog>

// Edits the trace window's pulse-analysis record in place: algorithm, high
// resolution, the three reference levels, power or voltage, and the result
// enables offered to users. Applying switches the debug-only results off.
class CDlgAutopulse : public QDialog, public Ui_DlgAutopulse
{
    Q_OBJECT
public:
    explicit CDlgAutopulse(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Not owned; the trace window outlives its dialogs.
    void setSettingsRecord(CAutoPulseSettings* settings) { m_settings = settings; }
    void showSettings();

signals:
    void settingsChanged();

public slots:
    void apply();
    void ok();
    void cancel();

private:
    CAutoPulseSettings* m_settings = nullptr;
};

#endif
