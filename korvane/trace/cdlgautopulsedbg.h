#ifndef KVN_TRACE_CDLGAUTOPULSEDBG_H
#define KVN_TRACE_CDLGAUTOPULSEDBG_H

#include "sensor/cautopulsesettings.h"
#include "ui_dlgautopulsedbg.h"

#include <QDialog>

// The debug companion of the pulse dialog: the eight result enables that
// the main dialog does not offer. It leaves every other field alone.
class CDlgAutopulseDbg : public QDialog, public Ui_DlgAutopulseDbg
{
    Q_OBJECT
public:
    explicit CDlgAutopulseDbg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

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
