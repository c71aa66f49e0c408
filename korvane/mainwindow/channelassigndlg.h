#ifndef KVN_MAINWINDOW_CHANNELASSIGNDLG_H
#define KVN_MAINWINDOW_CHANNELASSIGNDLG_H

#include "windowbase/toolwindow.h"
#include "ui_win_channelassign.h"

class CSensorDb;
class QTreeWidgetItem;

// The known sensors as a tree, each with an editable alias line below it.
class ChannelAssignDlg : public ToolWindow, public Ui_win_channelassign
{
    Q_OBJECT
public:
    ChannelAssignDlg(QWidget* parent, Qt::WindowFlags f, CSensorDb* sensorDb);
    ~ChannelAssignDlg() override;

    static const int maxAliasLength = 12;

public slots:
    // The tree shows the database anew (where the form is made).
    void CreateTreeFromDb();
    void readSettings(QSettings*) override;
    void delete_sensor();
    void SensorsItemChanged(QTreeWidgetItem* item, int column);

private:
    void buildForm() override;
    void showSensorTree();
    // Index of the first used entry shown as this top-level text; -1 when none.
    int findEntry(const QString& key) const;

    CSensorDb* sensorDb;
};

#endif
