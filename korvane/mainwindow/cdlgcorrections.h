#ifndef KVN_MAINWINDOW_CDLGCORRECTIONS_H
#define KVN_MAINWINDOW_CDLGCORRECTIONS_H

#include "foundation/fieldtable.h"
#include "ui_dlgcorrections.h"

#include <QString>
#include <QStringList>
#include <QWidget>

// The source gamma as chosen, which the settings keep as they hold it (a
// value beyond a field's limits too): the fields show it held, and what
// they show is what every window sends.
struct GammaNumbers {
    double magnitude{};
    double phase{}; // degrees
};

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
    // What the fields show and the windows get.
    double getGammaMag() const;
    double getGammaPhase() const;
    // What the settings keep.
    const GammaNumbers& gammaChoice() const { return m_gamma; }
    int sParaDevice() const { return m_iSParaDevice; }
    bool sParaChangeable() const { return m_bSParaChangeable; }

    // "enabled,changeable,device,name|name|..."; the names come back in upper
    // case. False, with the reason, for a record that is not of that form.
    static bool parseSParaRecord(const QString& value, SParaRecord& record, QString* error = nullptr);
    // The number before the first ":" of a device entry; 0 when there is none.
    static int deviceNumber(const QString& entry);

    // The two numbers' entries, under the main window's keys.
    static const FieldTable<GammaNumbers, Ui_DlgCorrections>& fields();

signals:
    void spara_changed(int iIndex, bool bEnables);
    void gamma_changed(bool bState, double dMag, double dPhase);
    // A line of the fields' for the status line (the trace log has it).
    void send_message(const QString& line);

public slots:
    void slotGammaChanged();
    void slotSParaChanged();
    void sensor_info_receive(const QString& key, const QString& value);
    void emitCorrections();

private:
    void applyEnabledStates();
    void fillDeviceList(const QStringList& devices);
    void say(const QString& line);

    GammaNumbers m_gamma;
    int m_iSParaDevice = 0;
    bool m_bSParaChangeable = false;
};

#endif
