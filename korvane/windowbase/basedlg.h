#ifndef KVN_WINDOWBASE_BASEDLG_H
#define KVN_WINDOWBASE_BASEDLG_H

#include "foundation/fieldlinesayer.h"
#include "foundation/formbinding.h"
#include "foundation/silentcut.h"
#include "windowbase/formonfirstshow.h"

#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <limits>

class CSQMSettings;
class QComboBox;
class QSettings;
class QtNumericEdit;

// The base of every window the main window hosts. The main window reaches
// the windows only through these operations; a window overrides what it
// needs and keeps the defaults for the rest.
class BaseDlg : public QWidget, public FieldLineSayer
{
    Q_OBJECT
public:
    BaseDlg(QWidget* parent, Qt::WindowFlags f);
    ~BaseDlg() override;

    // A frame that a window is made in (its parent) may offer it where to
    // make its settings panel: a page that the main window prepares for it
    // (or a bare holder, from which its page takes the panel before the
    // window makes its form). A made panel that changed parent later would
    // be restyled whole under the application's style sheet, a large share
    // of the program's start. A window whose parent offers none makes the
    // panel on itself.
    class SettingsPanelPlace
    {
    public:
        // The page, made when the window first asks for it (most windows
        // have no settings panel, and a page costs its scroll area); null
        // for none.
        virtual QWidget* takeSettingsPanelPage() = 0;

    protected:
        ~SettingsPanelPlace() = default;
    };

    virtual bool isRunning() = 0;
    // Its run ends (a stop was asked for, or a failure ended it) but still
    // waits for its sensors: it no longer measures.
    virtual bool isEnding() { return false; }
    // Its run opens its sensors and does not measure yet.
    virtual bool isStarting() { return false; }
    // While it starts or ends: each wait for a sensor that is said
    // (foundation/silentcut.h), as its run last told it; waits_changed()
    // tells when that changes.
    virtual QList<silentcut::Wait> sensorWaits() { return {}; }
    // While it ends on sensors that answer: the longest its end may still
    // take from nowMs (silentcut clock); -1 where no bound can be known.
    virtual qint64 endingBoundMs(qint64 nowMs)
    {
        Q_UNUSED(nowMs);
        return -1;
    }
    virtual bool canStart() = 0;
    // Why canStart() answers false for the selected sensor, for the user;
    // empty when there is nothing to say.
    virtual QString startRefusal() { return QString(); }
    virtual QString getName() = 0;
    virtual bool hasMenuEntry() { return true; }
    virtual QWidget* getSettingsWidget() { return settingsPanel; }
    virtual QPixmap getIcon() { return QPixmap(); }
    virtual bool hasSettingsPanel() { return false; }
    virtual bool hasToolbarEntry() { return true; }
    virtual bool canSaveData() { return false; }
    virtual bool canPrint() { return false; }
    virtual bool canCopyToClipboard() { return false; }
    virtual bool canSaveImage() { return false; }
    virtual bool isMeasurement() { return true; }
    virtual bool isDataSink() { return false; }
    virtual bool dimGeneralSettings() { return false; }
    virtual void meas_ack_start(long lVal);
    // A window whose form is made when it is first needed
    // (makeFormOnFirstShow) makes it now; the others have theirs from the
    // start. The first showing of the window or of its settings panel calls
    // it.
    void ensureForm()
    {
        if (formDeferred)
            deferredForm.ensure();
    }
    // Also while it is being made: what it does then finds it.
    bool hasForm() const { return !formDeferred || deferredForm.isAvailable(); }
    // Forms made on first show since the program started: a window that is
    // never opened makes none, not even to write its settings.
    static int formsMadeOnFirstShow();

    // While a sensor change is under way the values pass through the limits
    // of two sensors and are checked on the way: what sayLimited() and
    // saySensorNote() say waits, the last of each `what`, until the
    // outermost hold ends and the new sensor's limits are all in place. A
    // field's edit is held the same way, until what it sets off has settled.
    void holdNotes() { ++noteHolds; }
    void releaseNotes();
    class NoteHold
    {
    public:
        explicit NoteHold(BaseDlg* w)
            : w(w)
        {
            w->holdNotes();
        }
        ~NoteHold() { w->releaseNotes(); }
        NoteHold(const NoteHold&) = delete;
        NoteHold& operator=(const NoteHold&) = delete;

    private:
        BaseDlg* w;
    };

    // The window says each line of the field's edits in its name: a value
    // the user gives a field that keeps its choice and its limits hold
    // through sayTypedHold(), any other line as it stands. Every number
    // field its form binds comes here.
    void sayFieldLines(QtNumericEdit* field) override;

    void setSQMSettings(CSQMSettings* settings) { pSQMSettings = settings; }
    CSQMSettings* sqmSettingsRecord() const { return pSQMSettings; }

public slots:
    virtual void req_datasink_channels() {}
    virtual void start_req() {}
    virtual void start();
    virtual void stop();
    virtual void all_stopped() {}
    virtual void wait_for_stop_and_terminate(int iMSec) = 0;
    virtual bool setSensor(QString sType, QString sSerial, QString sHost);
    virtual void slot_RefreshSensor() {}
    virtual void sensor_info_receive(QString sKey, QString sValue);
    virtual void slot_clearSensorList() {}
    virtual void slot_scan_finished() {}
    virtual void slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost,
                                const QString& sAlias, bool bState = true);
    virtual void slot_updateAlias(const QString& sType, const QString& sSerial, const QString& sHost,
                                  const QString& sAlias);
    virtual void slot_datasink_setHeadline(const QString&) {}
    virtual void slot_datasink_init() {}
    virtual void slot_datasink_configure(const QString&) {}
    virtual void slot_datasink_receive_data(const QString&, double, double) {}
    virtual void setDisableTransparency(bool) {}
    virtual void setDisableLCD(bool) {}
    virtual void setDisableAntiAliasing(bool) {}
    virtual void setTrcPoints(int) {}
    virtual void setURate(int) {}
    virtual void setMTimo(int) {}
    virtual void setDebugOptions(QStringList&) {}
    virtual void writeSettings(QSettings*) {}
    // A window reads its settings into its state, never into its form, so
    // that a window nobody opens makes none.
    virtual void readSettings(QSettings*) {}
    virtual void hardcopy(bool, int, int) {}
    virtual void savedata(QString) {}
    virtual void copytoclipboard(bool, bool, int, int) {}
    virtual void savetofile(bool, bool, int, int) {}
    virtual void setOffset(double dOfs);
    virtual void setFreqGHz(double dFreq);
    virtual void gui_settings_changed() {}

    void slotSParaChanged(int iDevIndex, bool bEnable);
    void slotGammaChanged(bool bState, double dMag, double dPhase);
    void updateSQMSettings();

signals:
    void meas_req_start(long lVal);
    void started();
    void stopped();
    void showLog();
    void refreshSensor();
    // The window's sensor is open and measures frequencies from minHz to
    // maxHz, as it reports them (its table row where it reports none).
    void sensorFrequencyRange(double minHz, double maxHz);
    // A line for the main window's message log.
    void send_message(QString sTxt);
    // What the window waits for (sensorWaits()), or whether it starts or
    // ends, changed.
    void waits_changed();
    // The window's channels for the data sinks: the list starts anew with
    // datasink_init, each channel is announced by datasink_configure, and
    // its readings follow as datasink_send_data (value, time in s).
    void datasink_init();
    void datasink_configure(const QString& sName);
    void datasink_send_data(const QString& sName, double dValue, double dTime);

protected:
    // The parent for this window's settings panel: the page its frame
    // offers, else the window itself.
    QWidget* settingsPanelParent();
    // The settings panel, made where the main window prepared a page for
    // it (else on the window).
    QWidget* makeSettingsPanel();
    // The same, named as its form names it, for a form set up on it later.
    QWidget* makeSettingsPanel(const char* formName);
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void hideEvent(QHideEvent* event) override;
    // The user closed the window (not made it an icon, nor hid the whole
    // program): what its form holds that is not in force yet is dropped
    // here, so that the next showing shows what is. A window whose every
    // change is in force at once has nothing to drop.
    virtual void dropUnappliedEdits() {}

    // Most windows are never opened: a window whose form is costly makes it
    // when the window or its panel is first shown, or when something needs
    // it (ensureForm). It calls this in its constructor and makes the form
    // and its parts in buildForm(), which binds them to the state. What
    // changes the state meanwhile changes only the state; the form shows it
    // when made.
    void makeFormOnFirstShow();
    virtual void buildForm() {}
    // For what sets the same part of the form each time (see
    // FormOnFirstShow): only the last such call is kept.
    void whenFormBuilt(const QString& name, std::function<void()> call);

    // The level offset within the ±200 dB the windows accept; *limitText
    // gets the message to show when the value was beyond (and stays as it
    // is otherwise).
    static double offsetWithinLimits(double dB, QString* limitText);
    // Who holds a value: the sensor of the moment (its inputs, its counts),
    // or the window's own limits (a field's row, what another field leaves).
    enum class HeldBy { Sensor, Window };
    // Says once, naming the window, that what was chosen for `what` is held
    // (`limited`): `text` in the status line and the trace log. Said again
    // only when the text changes or after the value was free again. A hold
    // by a sensor is said only while a sensor the window measures is chosen
    // (it holds nothing of any other); the hold is said once one is.
    void sayLimited(const QString& what, bool limited, const QString& text, HeldBy by = HeldBy::Sensor);
    // The same for a field that keeps its chosen value, in its own words:
    // "Level: 500 dBm is above the sensor's limit of 20 dBm; ...". Its
    // limits of the moment are a measured sensor's or the window's own.
    // `words`, where given, are the window's own for the hold (empty: the
    // field's line).
    void sayLimited(const QtNumericEdit* field, const QString& words = QString());
    // A value the user typed in such a field that its limits hold, in the
    // field's line (what was typed, the value used, the setting kept): said
    // once per value typed, whatever was said before; the hold it leaves
    // is then said already.
    virtual void sayTypedHold(const QtNumericEdit* field, const QString& line);
    // What the limits of the moment hold of every field that keeps its
    // choice, as sayLimited(field) says it, as one change: at a sensor
    // change and when the window opens.
    void sayKeptHolds();

    // A line of what the window takes from the sensor (its power range) for
    // the trace log: said only by a window that can measure the chosen sensor.
    void saySensorNote(const QString& what, const QString& line);
    // A trigger source box whose entries from firstSmb on are the SMB
    // inputs: a sensor without them ("smbInputs" false) has one external
    // input, which those entries then show, with one line; the choice stays.
    void showExternalInputs(QComboBox* box, int firstSmb, bool smbInputs);
    // Whether the limits of the moment are a sensor's the user chose; until
    // then nothing is said of them.
    virtual bool hasChosenSensor() const { return true; }
    // The window measures sensors of the chosen one's kind: only then do
    // the limits of the moment hold what it uses of a sensor. Whether it
    // can start, unless it measures a kind it may yet be unable to start
    // with (an option the sensor lacks).
    virtual bool measuresChosenSensorType() { return canStart(); }
    bool measuresChosenSensor() { return hasChosenSensor() && measuresChosenSensorType(); }

    double dOffset = 0.0;
    double dFreq = 1.0; // Hz, although the setter is named after GHz
    bool bSParaEnable = false;
    int iSParaDevice = 1;
    bool bGammaState = false;
    double dGammaMag = 0.0;
    double dGammaPhase = 0.0;
    // The main window's reflection and S-parameter corrections, copied into
    // a worker's settings record.
    template <class Record>
    void copyCorrections(Record& record) const
    {
        record.gammaEnabled = bGammaState;
        record.gammaMagnitude = dGammaMag;
        record.gammaPhase = dGammaPhase;
        record.sParaEnabled = bSParaEnable;
        record.sParaDevice = iSParaDevice;
    }
    CSQMSettings* pSQMSettings = nullptr; // owned by the main window
    // The form, once made, bound to the window's state.
    FormBinding binding;
    // What makeSettingsPanel made; null for a window without a panel.
    QPointer<QWidget> settingsPanel;

private:
    void makeDeferredForm();

    // While held: `say` waits as the last word on `what`.
    void holdNote(const QString& what, std::function<void()> say);
    // One line of a field's edit: a kept choice held through sayTypedHold.
    void sayEditLine(const QtNumericEdit* field, const QString& line, bool choiceHeld);

    // What was said last of each value held inside a sensor's limits: the
    // hold, and the typed value's line that said it.
    struct LimitNote {
        QString said;
        QString typed;
        // Of a field: the value it used and the setting it kept then.
        double used = std::numeric_limits<double>::quiet_NaN();
        double chosen = std::numeric_limits<double>::quiet_NaN();
    };
    QHash<QString, LimitNote> limitNotes;
    void sayLine(const QString& text);
    int noteHolds = 0;
    QStringList heldOrder;
    QHash<QString, std::function<void()>> heldNotes;
    // A typed value's line, said against the limits its edit left, before
    // the last word on the same `what`.
    QHash<QString, std::function<void()>> typedNotes;
    // Every field whose lines the window says.
    QList<QPointer<QtNumericEdit>> saidFields;

    bool formDeferred = false;
    FormOnFirstShow deferredForm{[this] { makeDeferredForm(); }};
};

#endif
