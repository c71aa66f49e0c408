#include "datasink/sinkdisplaydlg.h"

#include "foundation/applicationstylesheet.h"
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
    sinkChannels->onMeasurementChanged([this](const QString& meas) { selectMeasurement(meas); });
}

SinkDisplayDlg::~SinkDisplayDlg() = default;

void SinkDisplayDlg::setUpSink(const Controls& c, const QList<SlotFrame>& frames)
{
    controls = c;
    slotFrames = frames;
    // Before the window's own connections to the channel selectors, so that
    // the choices it keeps are current when those run.
    sinkChannels->attach(c.measurement, c.channels);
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
    binding.check(c.autorun, source().autorun);
    bindView(c.start, [this] { setIdleControls(!running); });
    if (!frames.isEmpty()) {
        bindView(frames.first().container, [this] { showFrames(); });
        bindView(frames.first().placeholder, [this] { applyLcdStyle(); });
    }
    throttle.setRepaint([this] { repaintWindow(); });
}

void SinkDisplayDlg::bindView(QWidget* widget, std::function<void()> show)
{
    binding.view(widget, [show = std::move(show)] {
        show();
        return false;
    });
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
    const auto edit = binding.edit();
    if (profile().startedText)
        Tracer::traceInfo(say(profile().startedText));
    beginRun();
    running = true;
    throttle.restart();
}

void SinkDisplayDlg::gui_stop()
{
    const auto edit = binding.edit();
    if (!running)
        return;
    if (profile().stoppedText)
        Tracer::traceInfo(say(profile().stoppedText));
    running = false;
}

void SinkDisplayDlg::selectMeasurement(const QString& sMeas)
{
    sinkChannels->selectMeasurement(sMeas);
    slotsConfigured = true;
    configure_panel();
}

void SinkDisplayDlg::placeInSlot(int slot, QWidget* widget)
{
    slotFrames.at(slot).placeholder->layout()->addWidget(widget);
}

void SinkDisplayDlg::setDisableLCD(bool bFlat)
{
    const auto edit = binding.edit();
    flatLcd = bFlat;
}

void SinkDisplayDlg::applyLcdStyle()
{
    if (!flatLcd)
        return;
    const QString sheet = lcdPanelStyleSheet(QStringLiteral("QFrame"), *flatLcd);
    // Set anew, a sheet polishes the whole slot again.
    for (const SlotFrame& f : qAsConst(slotFrames)) {
        if (f.placeholder->styleSheet() != sheet)
            f.placeholder->setStyleSheet(sheet);
    }
}

bool SinkDisplayDlg::admitValue(const QString& sName, double dData, DataSinkChannelName* name)
{
    // A script may publish any double; NaN or infinity would stay in a
    // gauge's mean, a histogram or the bar chart's scale.
    if (!std::isfinite(dData))
        return false;
    // A window never opened takes values into its data, which its form
    // shows once made.
    if (!running) {
        if (!source().autorun)
            return false;
        gui_start();
    }
    *name = DataSinkChannelName::parse(sName);
    return name->isComplete() && name->measurement == sinkChannels->measurementText();
}

void SinkDisplayDlg::configure_panel()
{
    const auto edit = binding.edit();
    slotsChanged();
}

void SinkDisplayDlg::showFrames()
{
    if (!slotsConfigured)
        return;
    for (int k = 0; k < slotFrames.size(); ++k) {
        const SlotFrame& f = slotFrames.at(k);
        const bool off =
            sinkChannels->choiceText(k).compare(DataSinkChannels::offText(), Qt::CaseInsensitive) == 0;
        f.container->setVisible(!off);
        f.feed->setText(sinkChannels->quantityOf(k));
        f.number->setText(QStringLiteral("%1 ").arg(k + 1));
    }
}

void SinkDisplayDlg::applySource()
{
    const auto edit = binding.edit();
    const SinkSourceState& st = source();
    ++settingsReads;
    restoreSource(st);
}
