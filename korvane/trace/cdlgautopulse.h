#ifndef KVN_TRACE_CDLGAUTOPULSE_H
#define KVN_TRACE_CDLGAUTOPULSE_H

#include "foundation/fieldtable.h"
#include "trace/cautopulsedialog.h"
#include "ui_dlgautopulse.h"

// Edits the trace window's pulse-analysis record: algorithm, high
// resolution, the three reference levels, power or voltage, and the result
// enables offered to users. Applying switches the debug-only results off.
class CDlgAutopulse : public CAutoPulseDialog, public Ui_DlgAutopulse
{
    Q_OBJECT
public:
    explicit CDlgAutopulse(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // The three reference levels, in percent, their defaults the record's.
    static const FieldTable<CAutoPulseSettings, Ui_DlgAutopulse>& levels();

protected:
    void loadControls(const CAutoPulseSettings& s) override;
    void storeControls(CAutoPulseSettings& s) const override;

private:
    void fitToContents();
};

#endif
