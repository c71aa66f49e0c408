#ifndef KVN_DATASINK_CDLGMONITORFILE_H
#define KVN_DATASINK_CDLGMONITORFILE_H

#include "foundation/formdialog.h"
#include "ui_dlgmonitorfile.h"

// The limit monitor's file dialog: edits the monitor's file name in place,
// on Apply or OK. Non-modal; closing only hides it.
class CDlgMonitorFile : public FormDialog, public Ui_DlgMonitorFile
{
    Q_OBJECT
public:
    explicit CDlgMonitorFile(QWidget* parent = nullptr);

    // The monitor's file name; it must outlive the dialog.
    void attachFileName(QString* fileName);

signals:
    void settingsChanged();

public slots:
    void selectfile();

protected:
    void loadForm() override;
    void applyForm() override;

private:
    QString* m_fileName = nullptr;
};

#endif
