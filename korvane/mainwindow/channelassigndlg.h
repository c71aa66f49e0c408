#ifndef KVN_MAINWINDOW_CHANNELASSIGNDLG_H
#define KVN_MAINWINDOW_CHANNELASSIGNDLG_H

#include "windowbase/basedlg.h"
#include "ui_win_channelassign.h"

class CSensorDb;
class QTreeWidgetItem;

// The known sensors as a tree, each with an editable alias line below it.
class ChannelAssignDlg : public BaseDlg, public Ui_win_channelassign
{
    Q_OBJECT
public:
    ChannelAssignDlg(QWidget* parent, Qt::WindowFlags f, CSensorDb* sensorDb);
    ~ChannelAssignDlg() override;

    bool isRunning() override { return false; }
    bool canStart() override { return false; }
    QString getName() override { return tr("Channel Assignment"); }
    bool hasToolbarEntry() override { return false; }
    bool isMeasurement() override { return false; }

    static const int maxAliasLength = 12;

public slots:
    void CreateTreeFromDb();
    void start() override {}
    void stop() override {}
    void wait_for_stop_and_terminate(int) override {}
    void writeSettings(QSettings*) override {}
    void readSettings(QSettings*) override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void delete_sensor();
    void SensorsItemChanged(QTreeWidgetItem* item, int column);
    void gui_settings_changed() override {}

private:
    // Index of the first used entry shown as this top-level text; -1 when none.
    int findEntry(const QString& key) const;

    CSensorDb* sensorDb;
};

#endif
