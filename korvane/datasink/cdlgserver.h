#ifndef KVN_DATASINK_CDLGSERVER_H
#define KVN_DATASINK_CDLGSERVER_H

#include "datasink/monitorserver.h"
#include "foundation/formdialog.h"
#include "ui_dlgserver.h"

// The limit monitor's server dialog: edits the monitor's server settings
// in place, on Apply or OK. The password field is masked and starts empty;
// left empty it keeps the password, else its text becomes the new one (as
// a hash). Non-modal; closing only hides it.
class CDlgServer : public FormDialog, public Ui_DlgServer
{
    Q_OBJECT
public:
    explicit CDlgServer(QWidget* parent = nullptr);

    // The monitor's record; it must outlive the dialog.
    void attachSettings(MonitorServerSettings* settings);

signals:
    void settingsChanged();

protected:
    void loadForm() override;
    void applyForm() override;

private:
    MonitorServerSettings* m_settings = nullptr;
};

#endif
