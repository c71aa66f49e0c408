#ifndef KVN_MAINWINDOW_GENERALDLG_H
#define KVN_MAINWINDOW_GENERALDLG_H

#include "foundation/fieldtable.h"
#include "ui_general.h"

#include <QString>
#include <QWidget>

class QStandardItemModel;

// The program-wide numbers the strip shows and the settings keep: the
// signal frequency chosen (a sensor's range holds only what is shown) and
// the level offset.
struct GeneralNumbers {
    double frequency{}; // Hz
    double levelOffset{}; // dB
};

// The strip in the main window's lower tool bar: the sensor for single-channel
// measurements, signal frequency and level offset, the run, data-log, gamma and
// S-parameter indicators and the buttons of the corrections, SQM and VISA
// dialogs. It remembers a preferred sensor and selects it again after a scan.
class GeneralDlg : public QWidget, public Ui_General
{
    Q_OBJECT
public:
    explicit GeneralDlg(QWidget* parent = nullptr);

    void setSensorSelectable(bool bSelectable);
    // Leaves the strings as they are when the list has no current entry.
    void getSensor(QString& sType, QString& sSerial, QString& sHost) const;
    void setPreferredSensor(const QString& sType, const QString& sSerial, const QString& sHost);
    void getPreferredSensor(QString& sType, QString& sSerial, QString& sHost) const;
    void setFrequency(double dHz);
    double frequency() const { return m_dFrequency; }
    void setLevelOffset(double dDb);
    double levelOffset() const;
    // The chosen sensor's range: the field shows the frequency inside it,
    // and says once what it holds (a range that moves the value used).
    void setFrequencyRange(double dMinHz, double dMaxHz);
    void showSQMControls(bool bShow);
    void setRunStatus(bool bRunning);
    void setLogStatus(bool bActive);

    // Index of the first entry that is this sensor: by host when the host is
    // given, else by type and serial number; -1 when none.
    int findSensor(const QString& sType, const QString& sSerial, const QString& sHost) const;

    // The two numbers' entries; the frequency's limits are those any sensor
    // may measure at.
    static const FieldTable<GeneralNumbers, Ui_General>& fields();

    static const int hostRole = Qt::UserRole;
    static const int typeRole = Qt::UserRole + 1;
    static const int serialRole = Qt::UserRole + 2;

signals:
    void showCorrDlg();
    void showSQMDlg();
    void showVISAConn();
    void sensor_changed();
    void rffreq_changed(double dHz);
    void rfofs_changed(double dDb);
    // A line of the frequency's for the status line (the trace log has it).
    void send_message(const QString& line);

public slots:
    void clearSensorList();
    void addSensor(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias);
    void updateAlias(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias);
    void scan_finished();
    void slotSensorSelected();
    void rf_changed(double dHz);
    void slotGammaChanged(bool bGammaState, double dGammaMag, double dGammaPhase);
    void slotSParaChanged(int iIndex, bool bEnable);
    void SetDimSettings(bool bDimSettings);
    void sensor_info_receive(const QString& sKey, const QString& sValue);

private:
    void applyEnableRules();
    void connectSelection();
    // Says the field's hold of the chosen frequency, once: again only when
    // it changes or after the frequency was free.
    void sayFrequencyHeld();
    void say(const QString& line);

    QStandardItemModel* m_sensorModel = nullptr;
    double m_dFrequency = 0;
    QString m_frequencyHoldSaid;
    QString m_sPreferredType;
    QString m_sPreferredSerial;
    QString m_sPreferredHost;
    bool m_bDimmed = false;
    bool m_bSelectable = true;
};

#endif
