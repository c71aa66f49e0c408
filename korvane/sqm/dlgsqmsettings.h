#ifndef KVN_SQM_DLGSQMSETTINGS_H
#define KVN_SQM_DLGSQMSETTINGS_H

#include "foundation/fieldtable.h"
#include "sensor/records/csqmsettings.h"
#include "ui_dlgsqmsettings.h"

#include <QString>
#include <QWidget>

class QSettings;

// The panel of the frequency-selective sensor's receiver settings, which
// hold for every mode: it edits the program's one record of them (owned by
// the main window; may be null, which makes every slot a no-op) and keeps
// it in the settings group "SQM". Each change emits sqmSettingsChanged, on
// which the measurement windows push their settings again.
class DlgSQMSettings : public QWidget, public Ui_DlgSQMSettings
{
    Q_OBJECT
public:
    DlgSQMSettings(QWidget* parent, Qt::WindowFlags flags, CSQMSettings* settings);

    CSQMSettings* record() const { return sqmSettings; }

    // A record in the settings group "SQM" and back, as the panel keeps it;
    // for a record whose panel is not made.
    static void readRecord(QSettings* s, CSQMSettings& r);
    static void writeRecord(QSettings* s, const CSQMSettings& r);

signals:
    void sqmSettingsChanged();

public slots:
    void updateFromUI();
    void updateUI();
    void scan_finished() {}
    void sensor_info_receive(QString, QString) {}
    void writeSettings(QSettings* s);
    void readSettings(QSettings* s);

private:
    void connectControls(bool on);

    CSQMSettings* const sqmSettings;
};

#endif
