#ifndef KVN_MANAGEMENT_DLGVISACONNECTIONS_H
#define KVN_MANAGEMENT_DLGVISACONNECTIONS_H

// The VISA and LAN connection manager: the list of USB-TMC and LAN sensors
// the sensor scan offers besides the driver's own USB sensors. The list
// belongs to the main window and is changed here on the GUI thread only.

#include "windowbase/toolwindow.h"
#include "windowbase/visasensorentry.h"
#include "management/cinstrmodel.h"
#include "management/qtinstrumentscan.h"

#include "ui_win_instrmgm.h"

#include <QMap>

#include <functional>

class VisaDevice;

class CListDelegate;

// What the window keeps besides the list, which is the main window's: the
// last resource typed and the column widths, kept whether or not its form
// was ever made.
struct VisaConnectionsState {
    QString lastManual;          // "smgm.val.rsc"
    // "smgm.val.sect<column>": only the widths read or shown; the form
    // works out the others from its content.
    QMap<int, int> columnWidths;
};

// Carries what a check thread waits for to the window's thread.
class VisaCheckRelay : public QObject
{
    Q_OBJECT
signals:
    void waiting(const QString& text);
};

class DlgVisaConnections : public ToolWindow, public Ui_DlgInstrMgm
{
    Q_OBJECT
public:
    // The model names the discovery keeps: the power sensors that have a
    // LAN port ("WMX8SN", "WMX-Z56N") and the frequency-selective sensors.
    static const char* const kLanFilter;

    DlgVisaConnections(QWidget* parent, Qt::WindowFlags f, QList<VisaSensorEntry>* list);
    ~DlgVisaConnections() override;

    // Adds or updates the entry of a resource and returns its row; with
    // check set the sensor is opened and asked for its name first. A search
    // keeps the comment of an entry already listed (the date it was added,
    // or the user's own text).
    int addInstrument(const QString& resource, const QString& comment, bool check, bool keepListedComment = false);
    int mergeEntry(const VisaSensorEntry& entry);
    // True while Add or Search checks sensors off the GUI thread.
    bool isChecking() const { return busy; }

    // Opening a sensor for its check can be refused (tests reach only
    // loopback hosts); a refused resource counts as one that cannot be opened.
    void setOpenGuard(std::function<bool(const QString& resource)> guard) { m_openGuard = std::move(guard); }
    QtInstrumentScan& scanner() { return m_scan; }
    CInstrModel& model() { return m_model; }
    CListDelegate* delegate() const { return m_delegate; }
    int rememberedRow() const { return m_rememberedRow; }
    const QList<VisaSensorEntry>* sharedList() const { return m_list; }
    QString lastManualText() const { return m_state.lastManual; }
    const VisaConnectionsState& state() const { return m_state; }

public slots:
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;
    void itemDoubleClicked(const QModelIndex& index);
    void itemClicked(const QModelIndex& index);
    void modelDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void scanLanAndUSBTMC();
    void scanLanComplete();
    void clear();
    void removeInstrument();
    void addInstrumentManually();

signals:
    void LANSensorsChanged();

private:
    void buildForm() override;
    void showList();
    void setButtonsEnabled(bool on);
    void sayWaiting(const QString& text);
    bool isListRow(const QModelIndex& index) const;
    // An entry as listed before its check; the check opens the sensor and
    // may run on any thread; the merge takes it into the list.
    static VisaSensorEntry newEntry(const QString& resource, const QString& comment, bool check);
    // A check either judges the sensor (the entry says how) or could not,
    // because the sensor let a call run past its time-out.
    enum class Check { Judged, Unanswered };
    struct Checked {
        VisaSensorEntry entry;
        Check check = Check::Judged;
    };
    static Check checkInstrument(const std::function<bool(const QString&)>& guard, const QString& resource,
                                 VisaSensorEntry& entry);
    int listEntry(const Checked& checked, bool keepListedComment);
    // Checks the resources on a thread of their own (each open waits for
    // the sensor's answer), then lists them and calls then with their rows.
    // finding: what is said while the resources are looked for (they may
    // be opened too), empty when they are known.
    void checkOffGuiThread(const std::function<QStringList()>& resources, const QString& finding,
                           const QString& comment, bool keepListedComment,
                           const std::function<void(const QList<int>&)>& then);
    // Type, serial, firmware, options and name from what the sensor said of
    // itself; false when the property table does not know its type.
    static bool takeIdentity(const VisaDevice& device, VisaSensorEntry& entry);
    void writeEntry(QSettings* settings, int i, const VisaSensorEntry& e) const;
    VisaSensorEntry readEntry(QSettings* settings, int i) const;
    void readList(QSettings* settings);

    QtInstrumentScan m_scan;
    VisaConnectionsState m_state;
    CInstrModel m_model;
    QList<VisaSensorEntry>* m_list;
    int m_rememberedRow = -1;
    // Off while Add or Search checks sensors.
    bool buttonsOn = true;
    // What the running check waits for, said in the hint line while it lasts.
    QString m_waitingText;
    CListDelegate* m_delegate = nullptr;
    std::function<bool(const QString&)> m_openGuard;
};

#endif
