#ifndef KVN_MAINWINDOW_CDLGCORRECTIONS_H
#define KVN_MAINWINDOW_CDLGCORRECTIONS_H

#include "ui_dlgcorrections.h"

#include <QString>
#include <QStringList>
#include <QWidget>

// The source gamma and the S-parameter correction (with the sensor's
// S-parameter device) that apply to every single-channel measurement. The
// panel only publishes the current choice; the sensor window tells it which
// devices the sensor holds through the "spara" information record.
class CDlgCorrections : public QWidget, public Ui_DlgCorrections
{
    Q_OBJECT
public:
    // What the sensor window reports on S-parameter correction.
    struct SParaRecord {
        bool enabled = false;
        bool changeable = false;
        int device = 0;
        QStringList devices;
    };
    // The record is outside data: longer texts and longer device lists are refused.
    static const int maxRecordLength = 65536;
    static const int maxDevices = 1024;

    explicit CDlgCorrections(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());

    void setSParaState(int iDev, bool bCanChange, bool bEnabled);
    void setGammaState(bool bState, double dMag, double dPhase);
    bool getGammaState() const;
    double getGammaMag() const;
    double getGammaPhase() const;
    int sParaDevice() const { return m_iSParaDevice; }
    bool sParaChangeable() const { return m_bSParaChangeable; }

    // "enabled,changeable,device,name|name|..."; the names come back in upper
    // case. False, with the reason, for a record that is not of that form.
    static bool parseSParaRecord(const QString& value, SParaRecord& record, QString* error = nullptr);
    // The number before the first ":" of a device entry; 0 when there is none.
    static int deviceNumber(const QString& entry);

signals:
    void spara_changed(int iIndex, bool bEnables);
    void gamma_changed(bool bState, double dMag, double dPhase);

public slots:
    void slotGammaChanged();
    void slotSParaChanged();
    void sensor_info_receive(const QString& key, const QString& value);
    void emitCorrections();

private:
    void applyEnabledStates();
    void connectGammaControls();
    void disconnectGammaControls();
    void fillDeviceList(const QStringList& devices);

    int m_iSParaDevice = 0;
    bool m_bSParaChangeable = false;
};

#endif
