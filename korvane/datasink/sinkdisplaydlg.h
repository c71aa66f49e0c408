#ifndef KVN_DATASINK_SINKDISPLAYDLG_H
#define KVN_DATASINK_SINKDISPLAYDLG_H

#include "datasink/capturesinkwindow.h"
#include "datasink/sinkrepaintthrottle.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class QAbstractButton;
class QComboBox;
class QLabel;
class QSettings;

// What the sink windows that show values (analysis panels, gauges, bar
// chart) share: they run from their start button, or from the first value
// with their auto-start button checked, until their stop button or the end
// of the running measurement; they take values of one selected measurement
// into their display slots and repaint the whole window at most once per
// 200 ms. They are no measurements and offer nothing to save, print or copy.
// A start and a stop are traced with the profile's lines.
class SinkDisplayDlg : public CaptureSinkWindow
{
    Q_OBJECT
public:
    ~SinkDisplayDlg() override;

    // Full repaints asked for since construction.
    int fullRepaints() const { return throttle.repaintCount(); }
    void setRepaintClockForTesting(SinkRepaintThrottle::Clock clock) { throttle.setClock(std::move(clock)); }

public slots:
    void gui_start() override;
    void gui_stop() override;
    void setDisableLCD(bool bFlat) override;
    // Rebuilds the channel selectors, then configures the display slots.
    void selectMeasurement(const QString& sMeas);
    // The slots got new channels: the window's data follows them (see
    // slotsChanged), and the form shows each slot's frame when it has a
    // channel, naming its feed.
    void configure_panel();

protected:
    SinkDisplayDlg(QWidget* parent, Qt::WindowFlags flags, const DataSinkWindowProfile& profile);

    // Makes both forms (setUpSink included).
    void buildForm() override = 0;
    // The window's stored source, part of its state.
    virtual SinkSourceState& source() = 0;
    // The source read into the state goes to the auto-start button and the
    // channels; the channels' choices to the state before it is written.
    void applySource();
    void takeSource() { DataSinkWindow::takeSource(source()); }

    // The settings form's controls, named alike in every such window.
    struct Controls {
        QComboBox* measurement = nullptr;
        QList<QComboBox*> channels;
        QAbstractButton* start = nullptr;
        QAbstractButton* stop = nullptr;
        QAbstractButton* autorun = nullptr;
        // Quantity data of the channel selectors' item 0.
        QString offQuantity = QStringLiteral("OFF");
    };
    // The frame of one display slot in the 2 x 2 windows: the container, its
    // number and feed labels and the placeholder of the panel or gauge.
    struct SlotFrame {
        QWidget* container = nullptr;
        QLabel* number = nullptr;
        QLabel* feed = nullptr;
        QWidget* placeholder = nullptr;
    };

    // The controls of a settings form named by the convention.
    template <typename Form>
    static Controls formControls(Form& form, const QList<QComboBox*>& channels)
    {
        Controls c;
        c.measurement = form.cb_measurement;
        c.channels = channels;
        c.start = form.pb_start;
        c.stop = form.pb_stop;
        c.autorun = form.pb_autorun;
        return c;
    }
    // The frames of a 2 x 2 form (containers w_ch1.., labels l_ch_1..,
    // l_anlys_1..) around the given placeholders.
    template <typename Form>
    static QList<SlotFrame> quadFrames(Form& form, const QList<QWidget*>& placeholders)
    {
        return {{form.w_ch1, form.l_ch_1, form.l_anlys_1, placeholders.at(0)},
                {form.w_ch2, form.l_ch_2, form.l_anlys_2, placeholders.at(1)},
                {form.w_ch3, form.l_ch_3, form.l_anlys_3, placeholders.at(2)},
                {form.w_ch4, form.l_ch_4, form.l_anlys_4, placeholders.at(3)}};
    }

    // Called once the forms exist: shows the channels in the selectors and
    // wires them, gives each placeholder a grid without margins for its
    // panel or gauge, and binds the auto-start button, whether the window
    // runs, the slots' frames and the LCD look (the window shows its
    // binding once its rows are complete). The repaints start with it.
    void setUpSink(const Controls& controls, const QList<SlotFrame>& frames = {});
    // A row of the binding that only shows: the widget shows what the
    // window holds at each showing (`show` leaves alone what did not change).
    void bindView(QWidget* widget, std::function<void()> show);
    // The placeholder's grid holds the widget.
    void placeInSlot(int slot, QWidget* widget);

    // What a window adds at the start of a run.
    virtual void beginRun() {}
    // What a window does to its data when its slots got new channels (its
    // form follows at the binding's next showing).
    virtual void slotsChanged() {}

    // After a value was taken: the whole window repaints now when the
    // throttle allows it, else once when its interval is over, so the
    // latest value always shows and values at any pace cost at most one
    // repaint per interval. Until the form is made the throttle has nothing
    // to repaint: the form shows the data once made.
    void repaintSoon() { throttle.request(); }
    // The window's full repaint.
    virtual void repaintWindow() = 0;

    // The receive path up to the slots: a value that is no finite number is
    // dropped; a stopped window starts on any value when auto-start is on,
    // else drops it; then names with an empty part and values of another
    // measurement are dropped. True when the value goes on, with its name.
    bool admitValue(const QString& sName, double dData, DataSinkChannelName* name);

    // Whether a slot with a channel stands on this name's channel.
    bool slotTakes(int slot, const DataSinkChannelName& name) const
    {
        return sinkChannels->isActive(slot) && sinkChannels->matches(slot, name.quantity, name.unit);
    }

    SinkRepaintThrottle throttle;
    // Settings read so far: a form made without any keeps the look its form
    // file gives it; what shows each reading once counts them.
    int settingsReads = 0;

private:
    void setIdleControls(bool idle);
    // The slots' frames as the channels have them, once a measurement was
    // selected.
    void showFrames();
    void applyLcdStyle();

    Controls controls;
    QList<SlotFrame> slotFrames;
    // Whether the slots got channels (a measurement was selected); until
    // then the form keeps its frames as its form file has them.
    bool slotsConfigured = false;
    // The flat or LCD look the main window asked for; none until it asks.
    std::optional<bool> flatLcd;
};

#endif
