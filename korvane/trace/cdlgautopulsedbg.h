#ifndef KVN_TRACE_CDLGAUTOPULSEDBG_H
#define KVN_TRACE_CDLGAUTOPULSEDBG_H

#include "trace/cautopulsedialog.h"
#include "ui_dlgautopulsedbg.h"

// The debug companion of the pulse dialog: the eight result enables that
// the main dialog does not offer. It leaves every other field alone.
class CDlgAutopulseDbg : public CAutoPulseDialog, public Ui_DlgAutopulseDbg
{
    Q_OBJECT
public:
    explicit CDlgAutopulseDbg(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
    void loadControls(const CAutoPulseSettings& s) override;
    void storeControls(CAutoPulseSettings& s) const override;
};

#endif
