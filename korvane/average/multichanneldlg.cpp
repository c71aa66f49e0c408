// What the two multi-channel windows share: construction, the
// measurement's lifecycle, the poll and redraw of the table, the exports,
// the common settings controls, the sensor list and zeroing.
#include "average/multichanneldlg.h"

#include "average/cmeaszeromulti.h"
#include "foundation/sensorlimit.h"
#include "average/measwindowsupport.h"
#include "average/multitableexport.h"
#include "displays/cmultitableframe.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/qheadline.h"
#include "foundation/qtnumericedit.h"
#include "foundation/tracer.h"
#include "windowbase/sensorwindow.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/debugoptions.h"
#include "windowbase/sensoropening.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QMenuBar>
#include <QSettings>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using multichannel::stepRound;

namespace {

constexpr qint64 kRefreshMs = 200;
// Automatic and fixed count, as the filter box offers them.
constexpr int kFilterModes = 2;

} // namespace

MultiChannelDlg::Profile::Profile()
{
    // Readings come through the worker's queue every 20 ms.
    pollMs = 20;
    startedWhenSensorOpens = true;
    settingsPanel = true;
    print = true;
    copyToClipboard = true;
    saveImage = true;
}

MultiChannelDlg::MultiChannelDlg(QWidget* parent, Qt::WindowFlags flags, const Profile& profile)
    : MeasWindow(parent, flags, profile)
    , multiProfile(profile)
    , channelCount(profile.channels)
    , mathChannelCount(profile.mathChannels)
    , zeroTexts{say(profile.zeroingRefused), say(profile.zeroingAll),      say(profile.zeroingOne),
                say(profile.zeroingMessage), say(profile.zeroingComplete), say(profile.zeroingFailed)}
{
    // Most windows are never opened: what reaches one before its form is
    // made goes into the channels and the sensor list.
    makeFormOnFirstShow();
    for (int i = 0; i < channelCount; ++i)
        devices << new CDeviceVisa();
    sParaReadings.fill(nullptr, channelCount);
    overdueSince.fill(0, channelCount);
    takenLimits.resize(size_t(channelCount));
}

MultiChannelDlg::~MultiChannelDlg()
{
    endSParaReadings();
    // Both workers use the devices: they end before the devices go.
    endWorker();
    stopZeroing();
    qDeleteAll(devices);
    devices.clear();
}

void MultiChannelDlg::setUpForm(const MultiChannelControls& controls,
                                const std::function<CMultiTableFrame*()>& makeTable)
{
    form = controls;
    menuBar = new QMenuBar(this);
    table = makeTable();
    table->setAccessibleName(QLatin1String(multiProfile.readoutName));
    auto* grid = new QGridLayout(this);
    grid->setMenuBar(menuBar);
    grid->addWidget(table, 0, 0);
    grid->setContentsMargins(0, 0, 0, 0);
    table->addMenuBarEntries(menuBar);

    keepChosenIndex(form.cb_avcnt);
    fillMathSources();

    bindCommon();
    bindExtras();
    binding.view(table, [this] { return showPanelStyle(); });
    binding.showAll();
    // The table follows the rows from now on.
    tableBinding.view(table, [this] {
        showTableRows();
        return false;
    });
    tableBinding.showAll();
    connect(form.pb_down, &QToolButton::clicked, this, &MultiChannelDlg::gui_prev_sensor);
    connect(form.pb_up, &QToolButton::clicked, this, &MultiChannelDlg::gui_next_sensor);
    connect(form.pb_mdown, &QToolButton::clicked, this, &MultiChannelDlg::gui_prev_math);
    connect(form.pb_mup, &QToolButton::clicked, this, &MultiChannelDlg::gui_next_math);
    connect(form.pb_zerothis, &QToolButton::clicked, this, &MultiChannelDlg::gui_zero_this);
    connect(form.pb_zeroall, &QToolButton::clicked, this, &MultiChannelDlg::gui_zero_all);
    // The window opens: what the channels' sensors hold is said, as the
    // fields show it, once.
    if (!devicesBusy())
        sayHeldValues();
}

void MultiChannelDlg::adoptWorker(CMeasMultiChannel* w)
{
    setWorker(w);
    // After the started message, which the sensors' opening brings.
    connect(w, &CMeasThread::sensor_opened, this, &MultiChannelDlg::sayWhenNothingIsMeasured);
    connect(w, &CMeasThread::sensor_opened, this, &MultiChannelDlg::sensorsOpened);
    connect(w, &CMeasThread::waits_changed, this, [this] { takeOverdueWaits(); });
    // A validation that waited for the run comes after the main window has
    // seen the stop, as the run's end in one piece.
    disconnect(w, &QThread::finished, this, &MeasWindow::meas_finished);
    connect(w, &QThread::finished, this, &MultiChannelDlg::runEnded);
}

CMeasMultiChannel* MultiChannelDlg::channelWorker() const
{
    return static_cast<CMeasMultiChannel*>(worker());
}

void MultiChannelDlg::runEnded()
{
    meas_finished();
    if (validationPending)
        gui_validate_sensors();
}

void MultiChannelDlg::start()
{
    const auto edit = binding.edit();
    if (isRunning())
        return;
    if (isZeroing()) {
        Tracer::traceInfo(say(multiProfile.notWhileZeroing));
        return;
    }
    zeroButtonsFree = false;
    endSParaReadings();
    MeasWindow::start();
}

void MultiChannelDlg::start_req()
{
    // A reading still holding a sensor would stand in the started worker's way.
    endSParaReadings();
}

void MultiChannelDlg::runStarted()
{
    const auto edit = binding.edit();
    sensorChoiceFree = false;
    refreshClock.start();
    refreshCount = 0;
}

void MultiChannelDlg::sayWhenNothingIsMeasured()
{
    // The run goes on as asked; an empty view says why it stays empty.
    for (int k = 0; k < configuredChannels(); ++k) {
        if (channelConfig(k).active)
            return;
    }
    const QString why = say(multiProfile.noChannel);
    emit send_message(why);
    Tracer::traceInfo(why);
}

void MultiChannelDlg::runFinished()
{
    const auto edit = binding.edit();
    sensorChoiceFree = zeroButtonsFree = true;
    showRunEnd();
    // The rows collected since the last redraw.
    showRows();
}

bool MultiChannelDlg::measurementFailed()
{
    showRunEnd();
    showRows();
    return true;
}

QString MultiChannelDlg::waitingMark(qint64 sinceMs, qint64 nowMs)
{
    return tr("waiting %1 s").arg(std::max<qint64>(nowMs - sinceMs, 0) / 1000);
}

void MultiChannelDlg::drain()
{
    if (!drainQueue())
        return;
    // A mark that counts on is shown at once.
    const bool marked = showWaiting();
    if (marked || !refreshClock.isValid() || refreshClock.elapsed() >= kRefreshMs) {
        refreshClock.start();
        ++refreshCount;
        showRows();
    }
}

void MultiChannelDlg::reportStrayReading()
{
    emit send_message(say("Measurement error. See log for details."));
    Tracer::traceError(say(multiProfile.strayReading));
}

void MultiChannelDlg::setDebugOptions(QStringList& sOptions)
{
    if (isRunning())
        return;
    QList<DebugOption> options = parseDebugOptions(sOptions);
    if (multiProfile.foreignDebugKey) {
        const QLatin1String foreign(multiProfile.foreignDebugKey);
        options.erase(std::remove_if(options.begin(), options.end(),
                                     [&](const DebugOption& o) { return o.key.contains(foreign, Qt::CaseInsensitive); }),
                      options.end());
    }
    int invalid = 0;
    const QStringList commands =
        channelOptionCommands(options, QLatin1String(multiProfile.debugCommandKey), channelCount, &invalid);
    for (int i = 0; i < configuredChannels(); ++i)
        channelConfig(i).extraCommands = commands.value(i);
    for (int i = 0; i < invalid; ++i)
        Tracer::traceError(say("Invalid channel number used with custom command."));
}

void MultiChannelDlg::setDisableLCD(bool bFlat)
{
    const auto edit = binding.edit();
    flatPanel = bFlat;
}

bool MultiChannelDlg::showPanelStyle()
{
    if (!flatPanel)
        return false;
    const QString style = lcdPanelStyleSheet(QStringLiteral("QFrame"), *flatPanel);
    if (table->styleSheet() == style)
        return false;
    table->setStyleSheet(style);
    return true;
}

// The table in screen colours: the first argument of the picture exports is
// not used.
void MultiChannelDlg::copytoclipboard(bool noInvert, bool customSize, int width, int height)
{
    ensureForm();
    multitableexport::output(this, table, say(multiProfile.printTitle), multiProfile.pictureDateFormat)
        .copytoclipboard(noInvert, customSize, width, height);
}

void MultiChannelDlg::savetofile(bool noInvert, bool customSize, int width, int height)
{
    ensureForm();
    multitableexport::output(this, table, say(multiProfile.printTitle), multiProfile.pictureDateFormat)
        .savetofile(noInvert, customSize, width, height);
}

void MultiChannelDlg::hardcopy(bool customSize, int width, int height)
{
    ensureForm();
    multitableexport::output(this, table, say(multiProfile.printTitle), multiProfile.pictureDateFormat)
        .hardcopy(customSize, width, height);
}

void MultiChannelDlg::printPage(QPaintDevice* device, const QSizeF& pageMm, const QSize& pictureSize)
{
    ensureForm();
    multitableexport::printPage(device, pageMm, table, pictureSize, say(multiProfile.printTitle));
}

void MultiChannelDlg::fillMathSources()
{
    // Before the boxes are bound: no choice yet.
    form.cb_chan_a->clear();
    form.cb_chan_b->clear();
    form.cb_chan_a->addItem(QLatin1String(multiProfile.mathOff), QVariant());
    for (int n = 1; n <= channelCount; ++n) {
        for (int a = 1; a <= multiProfile.mathSourcesPerChannel; ++a) {
            QString name = QString::fromLatin1(multiProfile.mathSource).arg(n);
            if (multiProfile.mathSourcesPerChannel > 1)
                name = name.arg(a);
            form.cb_chan_a->addItem(name);
            form.cb_chan_b->addItem(name);
        }
    }
}

int MultiChannelDlg::largestCountExponent(int channel) const
{
    int largestExponent = multiProfile.largestCountExponent;
    if (multiProfile.countsFromSensor)
        largestExponent = std::min(devices.at(channel)->getMaxAverageExponent(), largestExponent);
    return largestExponent;
}

void MultiChannelDlg::fillAveragingCounts()
{
    const int largestExponent = largestCountExponent(currentChannel);
    QComboBox* box = form.cb_avcnt;
    const int remembered = chosenIndex(box);
    // The entries of the sensor's counts are no choice (the binding holds
    // the box's signals).
    box->clear();
    if (largestExponent < 0)
        box->addItem(QString());
    for (int i = 0; i <= largestExponent; ++i)
        box->addItem(QString::number(1 << i));
    chooseIndex(box, remembered);
}

void MultiChannelDlg::gui_setup_connections(bool)
{
    const auto edit = binding.edit();
}

void MultiChannelDlg::gui_update_settings()
{
    const auto edit = binding.edit();
    if (currentChannel < 0 || currentChannel >= configuredChannels() || currentMath < 0
        || currentMath >= mathChannelCount)
        return;
    // What the controls cannot show goes into the channels as they show it
    // (once: the controls then show what is stored), and on to the worker.
    // The sensor's limits are no part of it: they hold what is shown and
    // sent, the choice stays.
    CMultiChannelConfig shown = channelConfig(currentChannel);
    const bool mended = asShown(shown);
    if (mended)
        storeShown(shown);
    const CMultiChannelConfig& c = channelConfig(currentChannel);
    const int entry = sensors.findFirst(c.type, c.serial, c.host);
    if (entry >= 0)
        sensors.setCurrent(entry);
    showConfiguredRows();
    showRows();
    if (mended)
        transferSettings();
}

bool MultiChannelDlg::asShown(CMultiChannelConfig& c) const
{
    bool mended = extrasAsShown(c);
    // The frequency and the aperture take the channel's own limits, the
    // others their fields'.
    for (const auto& e : channelFields().numbers) {
        if (e.field && !e.range)
            e.value.real(c) = clampToLimits(e.value.get(c), e.row.lo, e.row.hi);
    }
    // A box shows no entry for what it does not offer: no filter, no count.
    if (c.filterMode < 0 || c.filterMode >= kFilterModes)
        c.filterMode = -1;
    // Beyond the window's own counts is no choice; beyond the sensor's is.
    const int windowLargest = multiProfile.largestCountExponent;
    const int largestCount = windowLargest < 0 ? 0 : 1 << windowLargest;
    if (c.averageCount > largestCount) {
        c.averageCount = largestCount;
        mended = true;
    } else if (c.averageCount < 1 || (c.averageCount & (c.averageCount - 1)) != 0) {
        c.averageCount = 0;
    }
    return mended;
}

QString MultiChannelDlg::channelFieldName(const FieldRow& row, int channel)
{
    // A field the panel shares between channels names the channel too.
    return row.label.contains(QLatin1String("%1")) ? row.name(channel + 1)
                                                   : tr("Channel %1 %2").arg(channel + 1).arg(row.name());
}

bool MultiChannelDlg::takeChannelLimits(int k, const HeldSensorLimits& held)
{
    const CMultiChannelConfig& c = channelConfig(k);
    const int largestExponent = largestCountExponent(k);
    const multichannel::ChannelLimits now{
        {held.range.minFreq, held.range.maxFreq},
        {held.minAperture, held.maxAperture},
        {std::numeric_limits<double>::lowest(), largestExponent < 0 ? 0.0 : double(1 << largestExponent)},
        held.defaultAperture};
    TakenLimits& t = takenLimits.at(size_t(k));
    const bool changed = !t.taken || !(now == t.limits);
    t.sensor = sensorKey(c.type, c.serial, c.host);
    t.held = held;
    t.limits = now;
    t.taken = true;
    return changed;
}

void MultiChannelDlg::takeTypeLimits()
{
    for (int k = 0; k < channelCount && k < configuredChannels(); ++k) {
        const CMultiChannelConfig& c = channelConfig(k);
        const TakenLimits& t = takenLimits.at(size_t(k));
        // The sensor's own, once it was open, stay while it is the channel's.
        if (t.taken && t.sensor == sensorKey(c.type, c.serial, c.host))
            continue;
        takeChannelLimits(k, HeldSensorLimits::ofType(*devices.at(k)));
    }
}

void MultiChannelDlg::sensorsOpened(const OpenedSensors& opened)
{
    bool changed = false;
    for (const OpenedSensor& o : opened) {
        const int k = o.index;
        if (k < 0 || k >= channelCount || k >= configuredChannels() || !channelConfig(k).active)
            continue;
        const CMultiChannelConfig& c = channelConfig(k);
        noteOpenedSensorLimits(c.type, c.serial, c.host, o.limits);
        changed = takeChannelLimits(k, takenLimits.at(size_t(k)).held.reported(o.limits)) || changed;
    }
    if (!changed)
        return;
    // Sent again only where the new limits hold a value otherwise: every
    // number a range holds is put into the record sent before, as now held.
    bool held = false;
    for (int k = 0; k < channelCount && k < configuredChannels() && !held; ++k) {
        const CMultiChannelConfig& c = channelConfig(k);
        const CContAvSettings sent = sentRecords.value(k);
        CContAvSettings now = sent;
        if (c.active)
            channelFields().numbers.fillLimited(now, c, channelLimits(k));
        held = now != sent;
    }
    // The edit's end shows the new limits on the form, held or not.
    const auto edit = binding.edit();
    if (held)
        transferSettings();
}

void MultiChannelDlg::sayHeldValues()
{
    for (int k = 0; k < channelCount; ++k)
        sayHeldValues(k);
}

void MultiChannelDlg::sayHeldValues(int k)
{
    // Each value the channel's sensor holds, in a line of its own, said
    // once: another field's edit does not repeat it.
    const multichannel::ChannelNumbers& numbers = channelFields().numbers;
    const CMultiChannelConfig& c = channelConfig(k);
    const multichannel::ChannelLimits limits = channelLimits(k);
    for (const auto& e : numbers) {
        if (!e.range)
            continue;
        const QString name = channelFieldName(e.row, k);
        const QString line = multichannel::sendsOwnValue(e, c) ? numbers.heldLine(e, c, limits, name) : QString();
        sayLimited(name, !line.isEmpty(), line);
    }
}

void MultiChannelDlg::copyCommonValues(CMultiChannelConfig& to, const CMultiChannelConfig& from) const
{
    for (const auto& e : channelFields().numbers)
        e.value.copy(to, from);
    to.filterMode = from.filterMode;
    to.dutyCycleEnabled = from.dutyCycleEnabled;
    to.windowManual = from.windowManual;
}

CMultiChannelConfig MultiChannelDlg::shownChannel()
{
    CMultiChannelConfig c = channelConfig(currentChannel);
    asShown(c);
    return c;
}

FormBinding::Row MultiChannelDlg::comboRow(QComboBox* box, std::function<void()> show, std::function<void()> write)
{
    return binding
        .custom(
            box,
            [box, show = std::move(show)] {
                const int was = box->currentIndex();
                show();
                return box->currentIndex() != was;
            },
            std::move(write),
            [box](QObject* context, const FormBinding::Notify& changed) {
                connect(box, qOverload<int>(&QComboBox::currentIndexChanged), context, changed);
            });
}

bool MultiChannelDlg::dutyCycleFree() const
{
    // Only read: the hook gives no const channel.
    const CMultiChannelConfig& c = const_cast<MultiChannelDlg*>(this)->channelConfig(currentChannel);
    return c.active && !sensorFixesControls() && c.dutyCycleEnabled;
}

bool MultiChannelDlg::apertureFree() const
{
    const CMultiChannelConfig& c = const_cast<MultiChannelDlg*>(this)->channelConfig(currentChannel);
    return c.active && c.windowManual;
}

void MultiChannelDlg::bindCommon()
{
    const auto label = [this](QHeadLine* line, std::function<QString()> text) {
        binding.view(line, [line, text] {
            const QString t = text();
            if (line->text() == t)
                return false;
            line->setText(t);
            return true;
        });
    };
    label(form.l_sensor, [this] { return QStringLiteral("Ch %1").arg(currentChannel + 1); });
    label(form.l_math, [this] { return QStringLiteral("M %1").arg(currentMath + 1); });
    // The list follows the scan; a user's pick gives the shown channel its sensor.
    binding
        .custom(
            form.cb_sensor, [this] { return sensors.showIn(form.cb_sensor); },
            [this] { sensors.setCurrent(form.cb_sensor->currentIndex()); },
            [this](QObject* context, const FormBinding::Notify& changed) {
                connect(form.cb_sensor, qOverload<int>(&QComboBox::currentIndexChanged), context, changed);
            })
        .enabledWhen([this] { return sensorChoiceFree; })
        .edited([this] { gui_sensor_changed(); });
    for (QToolButton* zero : {form.pb_zerothis, form.pb_zeroall}) {
        binding.enabled(zero, [this] { return zeroButtonsFree; });
    }

    const auto read = [this] { gui_read_settings(); };
    const auto active = [this] { return channelConfig(currentChannel).active; };
    // The sensor's own values leave these no choice.
    const auto free = [this, active] { return active() && !sensorFixesControls(); };
    // The numbers of the shown channel, within its limits, named with it.
    channelFields().numbers.bind(
        multichannel::ChannelNumbers::Binder(binding, form,
                                             [this]() -> CMultiChannelConfig& { return channelConfig(currentChannel); })
            .showing([this] { return shownChannel(); })
            .limitsIn([this]() -> const multichannel::ChannelLimits& { return channelLimits(currentChannel); })
            .channelFrom([this] { return currentChannel + 1; })
            .rulesOf(this)
            .afterEdit(read)
            .enabledWhile(active)
            .holdsSaidBy(this));
    comboRow(
        form.cb_filter, [this] { form.cb_filter->setCurrentIndex(shownChannel().filterMode); },
        [this] { channelConfig(currentChannel).filterMode = form.cb_filter->currentIndex(); })
        .enabledWhen(free)
        .edited(read);
    comboRow(
        form.cb_avcnt,
        [this] {
            // The count chosen, shown as far as the sensor's counts reach.
            const int count = shownChannel().averageCount;
            const bool powerOfTwo = count >= 1 && (count & (count - 1)) == 0;
            chooseIndex(form.cb_avcnt, powerOfTwo ? int(std::lround(std::log2(double(count)))) : -1);
        },
        [this] {
            // The count chosen, not the one the sensor's counts hold it at;
            // a box of no counts keeps what was there.
            const int count = chosenIndex(form.cb_avcnt);
            if (largestCountExponent(currentChannel) >= 0)
                channelConfig(currentChannel).averageCount = count >= 0 && count < 31 ? 1 << count : 0;
        })
        .before([this] { fillAveragingCounts(); })
        .edited(read)
        .enabledWhen([this] {
            const CMultiChannelConfig& c = channelConfig(currentChannel);
            return c.filterMode != 0 && c.active;
        });
    binding.check(
        form.cb_dutycycle, [this] { return shownChannel().dutyCycleEnabled; },
        [this](bool on) { channelConfig(currentChannel).dutyCycleEnabled = on; })
        .enabledWhen(free)
        .edited(read);
    binding.check(
        form.cb_winmanual, [this] { return shownChannel().windowManual; },
        [this](bool on) { channelConfig(currentChannel).windowManual = on; })
        .enabledWhen(active)
        .edited(read);
}

void MultiChannelDlg::storeShownChannel()
{
    if (currentChannel < 0 || currentChannel >= configuredChannels())
        return;
    storeShown(shownChannel());
}

bool MultiChannelDlg::canTransfer()
{
    return currentChannel >= 0 && currentChannel < configuredChannels() && worker();
}

bool MultiChannelDlg::assignSensors()
{
    // While a worker runs the devices are its own.
    if (devicesBusy())
        return true;
    for (int i = 0; i < channelCount; ++i) {
        const CMultiChannelConfig& c = channelConfig(i);
        if (!c.active)
            continue;
        CDeviceVisa* device = devices.at(i);
        if (!device->SetSensorType(c.type)) {
            Tracer::traceError(QLatin1String(multiProfile.unsupportedSensor) + c.type + QStringLiteral("' is not supported!"));
            return false;
        }
        device->SetSerialNumber(c.serial);
        device->SetSensorHost(c.host);
    }
    takeTypeLimits();
    return true;
}

QVector<CContAvSettings> MultiChannelDlg::channelRecords()
{
    QVector<CContAvSettings> records(channelCount);
    for (int i = 0; i < channelCount; ++i)
        records[i] = multichannel::channelRecord(channelFields().numbers, channelConfig(i), channelLimits(i));
    sentRecords = records;
    return records;
}

bool MultiChannelDlg::mathOperandsValid(int first, int second)
{
    return first >= 1 && first <= channelCount && second >= 0 && second < channelCount
           && channelConfig(first - 1).active && channelConfig(second).active;
}

void MultiChannelDlg::gui_prev_sensor()
{
    currentChannel = stepRound(currentChannel, -1, channelCount);
    gui_update_settings();
}

void MultiChannelDlg::gui_next_sensor()
{
    currentChannel = stepRound(currentChannel, 1, channelCount);
    gui_update_settings();
}

void MultiChannelDlg::gui_prev_math()
{
    currentMath = stepRound(currentMath, -1, mathChannelCount);
    gui_update_settings();
}

void MultiChannelDlg::gui_next_math()
{
    currentMath = stepRound(currentMath, 1, mathChannelCount);
    gui_update_settings();
}

void MultiChannelDlg::settingsRead(QSettings* settings)
{
    settings->endGroup();
    currentChannel = 0;
    currentMath = 0;
    gui_validate_sensors();
}

QString MultiChannelDlg::sensorNameOf(int k) const
{
    return devices.at(k)->getSensorName();
}

QString MultiChannelDlg::serialNumberOf(int k) const
{
    return devices.at(k)->getSerialNumber();
}

void MultiChannelDlg::slot_clearSensorList()
{
    const auto edit = binding.edit();
    sensors.reset();
}

void MultiChannelDlg::slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost,
                                     const QString& sAlias, bool bState)
{
    const auto edit = binding.edit();
    CDeviceVisa probe;
    probe.SetSensorType(sType);
    probe.SetSerialNumber(sSerial);
    // Each window lists its own kind of sensor.
    if (probe.isOTASingleSupported() != multiProfile.otaSensors)
        return;
    sensors.append(sType, sSerial, sHost, sAlias, bState);
}

void MultiChannelDlg::slot_scan_finished()
{
    gui_validate_sensors();
}

void MultiChannelDlg::slot_updateAlias(const QString& sType, const QString& sSerial, const QString& sHost,
                                       const QString& sAlias)
{
    sensors.updateAlias(sType, sSerial, sHost, sAlias);
    gui_update_settings();
}

QString MultiChannelDlg::sensorAlias(const QString& type, const QString& serial, const QString& host) const
{
    return sensors.alias(type, serial, host);
}

void MultiChannelDlg::gui_sensor_changed()
{
    if (currentChannel < 0 || currentChannel >= configuredChannels())
        return;
    // The entry the user chose in the box.
    const int i = sensors.current();
    const MultiSensorList::Entry chosen = i >= 0 && i < sensors.size() ? sensors.at(i) : MultiSensorList::Entry();
    CMultiChannelConfig& c = channelConfig(currentChannel);
    c.type = chosen.type;
    c.serial = chosen.serial;
    c.host = chosen.host;
    Tracer::traceDebug(QStringLiteral("Ch %1: %2 %3 Host:%4").arg(currentChannel + 1).arg(c.type, c.serial, c.host));
    // What the new sensor's limits hold of the channel is said now, as the
    // field shows it (the validation says it), not first at the next start;
    // the start says it no more.
    gui_validate_sensors();
}

void MultiChannelDlg::gui_validate_sensors()
{
    // Validation opens the sensors; while a worker has them it waits.
    if (devicesBusy()) {
        validationPending = true;
        return;
    }
    validationPending = false;
    for (int k = channelCount; k < configuredChannels(); ++k)
        channelConfig(k).listed = channelConfig(k).active = false;
    QVector<CMultiChannelConfig*> validated;
    for (int k = 0; k < channelCount && k < configuredChannels(); ++k)
        validated << &channelConfig(k);
    const QVector<int> toRead =
        multichannel::validateChannels(validated, sensors, devices, multiProfile.validation,
                                       [this](const CMultiChannelConfig& c) {
                                           slot_addSensor(c.type, c.serial, c.host, QString(), false);
                                       });
    takeTypeLimits();
    // The stored choice, which the controls may show otherwise until the
    // sensor has told its devices.
    QVector<SParaAsk> asks;
    for (int k : toRead)
        asks << SParaAsk{k, channelConfig(k).sParaEnabled, channelConfig(k).sParaDevice};
    // Asked once the turn of events that validated is over: after a scan
    // the main window chooses its sensor in that same turn, and a sensor
    // both chosen and on a channel is opened once for both.
    const quint64 asked = ++sParaAsked;
    // Posted, in order with the main window's end of its start-up hold.
    QMetaObject::invokeMethod(
        this,
        [this, asked, asks] {
            if (asked == sParaAsked)
                readSParaStates(asks);
        },
        Qt::QueuedConnection);
    gui_update_settings();
    // The channels' sensors, validated again, hold what the open window
    // shows: said once, as at the opening.
    if (hasForm())
        sayHeldValues();
}

bool MultiChannelDlg::isReadingSensors() const
{
    return sParaAsked != sParaRead
           || std::any_of(sParaReadings.begin(), sParaReadings.end(), [](SensorOpening* o) { return o != nullptr; });
}

void MultiChannelDlg::readSParaStates(const QVector<SParaAsk>& channels)
{
    sParaRead = sParaAsked;
    for (SensorOpening*& o : sParaReadings) {
        SensorOpening::letGo(o);
        o = nullptr;
    }
    for (const SParaAsk& ask : channels) {
        const int k = ask.channel;
        const CMultiChannelConfig& c = channelConfig(k);
        auto* o = new SensorOpening(SensorOpening::Job::SParameters, c.type, c.serial, c.host, this);
        sParaReadings[k] = o;
        connect(o, &QThread::finished, this, [this, k, o, ask] { sParaStateRead(k, o, ask.enabled, ask.device); });
        o->begin();
    }
}

void MultiChannelDlg::sParaStateRead(int k, SensorOpening* o, bool enabled, int device)
{
    // A reading let go meanwhile is not this channel's any more.
    if (sParaReadings.value(k) != o)
        return;
    sParaReadings[k] = nullptr;
    // Its thread has ended: nothing is left to wait for.
    const std::unique_ptr<SensorOpening> ended(o);
    const SensorOpening::Details& d = o->details();
    CMultiChannelConfig& c = channelConfig(k);
    if (c.type != o->type() || c.serial != o->serial())
        return;
    if (d.outcome == SensorOpening::Outcome::Silent)
        Tracer::traceWarning(tr("The sensor %1, %2 does not answer.").arg(o->type(), o->serial()));
    if (d.outcome != SensorOpening::Outcome::Read)
        return;
    c.sParaEnabled = enabled;
    c.sParaDevice = device;
    multichannel::takeSParaState(c, d.sParaDevices, d.sParaEnabled, d.sParaSelected, d.sParaChangeable);
    gui_update_settings();
}

void MultiChannelDlg::endSParaReadings()
{
    // None asked for is started any more either.
    sParaRead = ++sParaAsked;
    // Also those let go that still hold a sensor.
    SensorOpening::releaseAll(this);
    sParaReadings.fill(nullptr);
}

bool MultiChannelDlg::isZeroing() const
{
    return zeroThread && zeroThread->isRunning();
}

bool MultiChannelDlg::devicesBusy()
{
    return isRunning() || isZeroing();
}

void MultiChannelDlg::stopZeroing()
{
    if (zeroThread)
        zeroThread->stopAndWait();
}

void MultiChannelDlg::meas_ack_start(long lVal)
{
    if (lVal == 0)
        zero_this();
    else if (lVal == 1)
        zero_all();
}

void MultiChannelDlg::gui_zero_this()
{
    emit meas_req_start(0);
}

void MultiChannelDlg::gui_zero_all()
{
    emit meas_req_start(1);
}

void MultiChannelDlg::zero_all()
{
    if (devicesBusy()) {
        Tracer::traceInfo(zeroTexts.refused);
        return;
    }
    QVector<bool> selection(channelCount, false);
    for (int i = 0; i < channelCount; ++i)
        selection[i] = channelConfig(i).active && channelConfig(i).listed;
    startZeroing(selection, zeroTexts.all);
}

void MultiChannelDlg::zero_this()
{
    if (currentChannel < 0 || currentChannel >= channelCount)
        return;
    if (devicesBusy()) {
        Tracer::traceInfo(zeroTexts.refused);
        return;
    }
    QVector<bool> selection(channelCount, false);
    const CMultiChannelConfig& c = channelConfig(currentChannel);
    selection[currentChannel] = c.active && c.listed;
    startZeroing(selection, zeroTexts.one);
}

void MultiChannelDlg::startZeroing(const QVector<bool>& selection, const QString& logText)
{
    const auto edit = binding.edit();
    emit started();
    Tracer::traceInfo(logText);
    emit send_message(zeroTexts.message);
    // The sensor assignment stays as it is while the devices are busy.
    zeroButtonsFree = sensorChoiceFree = false;
    for (int i = 0; i < channelCount; ++i)
        rowZeroing(i) = selection.at(i);
    endSParaReadings();
    // The previous run has ended (a new one is refused while it runs).
    delete zeroThread;
    zeroThread = new CMeasZeroMulti(this, devices, selection);
    connect(zeroThread, &CMeasThread::meas_error, this, &MultiChannelDlg::zero_err_multi);
    connect(zeroThread, &CMeasZeroMulti::meas_update_state, this, &MultiChannelDlg::zero_update_state);
    connect(zeroThread, &QThread::finished, this, &MultiChannelDlg::zeroingFinished);
    // Drawn at once, without running other events in between.
    showRows();
    zeroThread->startMeasurement();
}

void MultiChannelDlg::zero_update_state(QString sRunState)
{
    for (int j = 0; j < channelCount && j < sRunState.size(); ++j) {
        rowZeroing(j) = sRunState.at(j) == QLatin1Char('1');
        rowZeroError(j) = sRunState.at(j) == QLatin1Char('E');
    }
    showRows();
}

void MultiChannelDlg::zero_err_multi()
{
    auto* thread = qobject_cast<CMeasZeroMulti*>(sender());
    if (!thread)
        thread = zeroThread;
    if (!thread)
        return;
    QString text;
    thread->takeMeasurementError(&text);
    // A failed channel is shown at once; the run ends when the worker does.
    if (!text.isEmpty()) {
        Tracer::traceError(text);
        emit send_message(text);
    }
}

void MultiChannelDlg::zeroingFinished()
{
    const auto edit = binding.edit();
    if (sender() != zeroThread)
        return;
    for (int i = 0; i < channelCount; ++i)
        rowZeroing(i) = false;
    showRows();
    emit stopped();
    zeroButtonsFree = sensorChoiceFree = true;
    if (zeroThread->succeeded()) {
        Tracer::traceInfo(zeroTexts.complete);
    } else {
        Tracer::traceError(zeroTexts.failed);
        emit send_message(zeroTexts.failed);
    }
    if (validationPending)
        gui_validate_sensors();
}
