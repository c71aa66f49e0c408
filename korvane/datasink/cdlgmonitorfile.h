#ifndef KVN_DATASINK_CDLGMONITORFILE_H
#define KVN_DATASINK_CDLGMONITORFILE_H

#include "ui_dlgmonitorfile.h"

#include <QDialog>

// The limit monitor's file dialog: edits the monitor's file name in place,
// on Apply or OK. Non-modal; closing only hides it.
class CDlgMonitorFile : public QDialog, public Ui_DlgMonitorFile
{
    Q_OBJECT
public:
    explicit CDlgMonitorFile(QWidget* parent = nullptr);

    // The monitor's file name; it must outlive the dialog.
    void attachFileName(QString* fileName);
    void loadFields();

signals:
    void settingsChanged();

public slots:
    void apply();
    void ok();
    void cancel();
    void selectfile();

private:
    QString* m_fileName = nullptr;
};

#endif
