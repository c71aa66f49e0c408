#include "datasink/sinkdisplaydlg.h"

#include "foundation/applicationstylesheet.h"
#include "foundation/settingsvalues.h"
#include "foundation/tracer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSettings>

#include <cmath>

SinkDisplayDlg::SinkDisplayDlg(QWidget* parent, Qt::WindowFlags flags, const DataSinkWindowProfile& profile)
    : CaptureSinkWindow(parent, flags, profile)
{
    throttle.setRepaint([this] { repaintWindow(); });
}

void SinkDisplayDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    ensureForm();
    writeFormSettings(s);
}

SinkDisplayDlg::~SinkDisplayDlg() = default;

void SinkDisplayDlg::setUpSink(const Controls& c, const QList<SlotFrame>& frames)
{
    controls = c;
    slotFrames = frames;
    // Made before the window's own connections to the channel selectors, so
    // that the choices it keeps are current when those run.
    sinkChannels = std::make_unique<DataSinkChannels>(c.measurement, c.channels, c.offQuantity);
    connect(c.measurement, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { selectMeasurement(controls.measurement->currentText()); });
    connect(c.start, &QAbstractButton::clicked, this, [this] { gui_start(); });
    connect(c.stop, &QAbstractButton::clicked, this, [this] { gui_stop(); });
    for (const SlotFrame& f : frames) {
        auto* grid = new QGridLayout(f.placeholder);
        grid->setContentsMargins(0, 0, 0, 0);
    }
    if (!frames.isEmpty()) {
        for (QComboBox* box : c.channels)
            connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { configure_panel(); });
    }
    // The auto-start button is 2 px larger while checked (its style sheet
    // gives it a border then); its size is the unchecked one whatever its
    // state when the panel is first laid out.
    c.autorun->ensurePolished();
    c.autorun->setFixedSize(c.autorun->sizeHint());
    running = false;
    setIdleControls(true);
}

void SinkDisplayDlg::setIdleControls(bool idle)
{
    controls.measurement->setEnabled(idle);
    for (QComboBox* box : qAsConst(controls.channels))
        box->setEnabled(idle);
    controls.stop->setEnabled(!idle);
    controls.start->setEnabled(idle);
}

void SinkDisplayDlg::gui_start()
{
    ensureForm();
    if (profile().startedText)
        Tracer::traceInfo(say(profile().startedText));
    beginRun();
    setIdleControls(false);
    running = true;
    throttle.restart();
}

void SinkDisplayDlg::gui_stop()
{
    if (!running)
        return;
    if (profile().stoppedText)
        Tracer::traceInfo(say(profile().stoppedText));
    setIdleControls(true);
    running = false;
}

void SinkDisplayDlg::selectMeasurement(const QString& sMeas)
{
    whenFormBuilt([this, sMeas] {
        sinkChannels->selectMeasurement(sMeas);
        configure_panel();
    });
}

void SinkDisplayDlg::placeInSlot(int slot, QWidget* widget)
{
    slotFrames.at(slot).placeholder->layout()->addWidget(widget);
}

void SinkDisplayDlg::setDisableLCD(bool bFlat)
{
    whenFormBuilt([this, bFlat] {
        const QString sheet = lcdPanelStyleSheet(QStringLiteral("QFrame"), bFlat);
        for (const SlotFrame& f : qAsConst(slotFrames))
            f.placeholder->setStyleSheet(sheet);
    });
}

bool SinkDisplayDlg::admitValue(const QString& sName, double dData, DataSinkChannelName* name)
{
    // A script may publish any double; NaN or infinity would stay in a
    // gauge's mean, a histogram or the bar chart's scale.
    if (!std::isfinite(dData))
        return false;
    // A window never opened takes values as if its form had been there.
    ensureForm();
    if (!running) {
        if (!controls.autorun->isChecked())
            return false;
        gui_start();
    }
    *name = DataSinkChannelName::parse(sName);
    return name->isComplete() && name->measurement == controls.measurement->currentText();
}

void SinkDisplayDlg::configure_panel()
{
    for (int k = 0; k < slotFrames.size(); ++k) {
        const SlotFrame& f = slotFrames.at(k);
        const QComboBox* box = controls.channels.at(k);
        const bool off = box->currentText().compare(DataSinkChannels::offText(), Qt::CaseInsensitive) == 0;
        f.container->setVisible(!off);
        f.feed->setText(box->currentData(DataSinkChannels::kQuantityRole).toString());
        f.number->setText(QStringLiteral("%1 ").arg(k + 1));
    }
}

void SinkDisplayDlg::readSourceSettings(QSettings* s, const QString& prefix)
{
    controls.autorun->setChecked(settingsInt(s, prefix + QStringLiteral(".stat.autorun"), 0) != 0);
    sinkChannels->restoreMeasurement(s->value(prefix + QStringLiteral(".val.meas"), QString()).toString());
    selectMeasurement(controls.measurement->currentText());
    for (int k = 0; k < controls.channels.size(); ++k) {
        const QString key = prefix + QStringLiteral(".val.ch%1").arg(k + 1);
        sinkChannels->restoreChoice(k, s->value(key, DataSinkChannels::defaultChoice()).toString());
    }
}

void SinkDisplayDlg::writeSourceSettings(QSettings* s, const QString& prefix) const
{
    s->setValue(prefix + QStringLiteral(".stat.autorun"), int(controls.autorun->isChecked()));
    s->setValue(prefix + QStringLiteral(".val.meas"), controls.measurement->currentText());
    for (int k = 0; k < controls.channels.size(); ++k)
        s->setValue(prefix + QStringLiteral(".val.ch%1").arg(k + 1), sinkChannels->choice(k));
}
