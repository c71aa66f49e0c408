// The I/Q analyzer window: construction, the settings panel with its
// mapping to the capture record, the run's lifecycle and the three views.
#include "sqm/cdlgsqmanalyzer.h"

#include "displays/cwidgetbase.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/settingsvalues.h"
#include "foundation/tracer.h"
#include "plots/cwidgetconstellation.h"
#include "plots/cwidgetiqtrace.h"
#include "plots/qtwidgetspectrumex.h"
#include "sqm/csqmanalyzermeas.h"

#include <QLayout>
#include <QPixmap>
#include <QSettings>

#include <cmath>

const char* const CDlgSQMAnalyzer::kIcon = ":/32points/action_sqmanalyzer.png";

namespace {

const QString kGroup = QStringLiteral("SQMSigAnalyzer");

MeasWindowProfile analyzerProfile()
{
    MeasWindowProfile s;
    s.context = "CDlgSQMAnalyzer";
    s.icon = CDlgSQMAnalyzer::kIcon;
    s.name = QT_TRANSLATE_NOOP("CDlgSQMAnalyzer", "SQM IQ Analyzer");
    s.startedText = QT_TRANSLATE_NOOP("CDlgSQMAnalyzer", "SQM signal analyzer started.");
    s.stoppedText = QT_TRANSLATE_NOOP("CDlgSQMAnalyzer", "SQM signal analyzer stopped.");
    s.forcedEndText = QT_TRANSLATE_NOOP("CDlgSQMAnalyzer", "SQM IQ analyzer did not end in time.");
    s.settingsPanel = true;
    return s;
}

enum TriggerMode { ModeAuto = 1, ModeNormal = 2, ModeFreeRun = 4 };

// A stored index outside the entries leaves the box as it is.
void setIndexIfValid(QComboBox* box, int index)
{
    if (index >= 0 && index < box->count())
        box->setCurrentIndex(index);
}

// A step that is no positive number keeps the field's step.
void setStepIfValid(QtNumericEdit* field, double step)
{
    if (std::isfinite(step) && step > 0)
        field->setStep(step);
}

} // namespace

int CDlgSQMAnalyzer::triggerSourceOfIndex(int index)
{
    // "External", "Ext SMB 50 R" and "Ext SMB 10 k" all use the first external input.
    return index >= 1 && index <= 3 ? 1 : 0;
}

int CDlgSQMAnalyzer::triggerModeOfIndex(int index)
{
    switch (index) {
    case 1:
        return ModeNormal;
    case 2:
        return ModeFreeRun;
    default:
        return ModeAuto;
    }
}

int CDlgSQMAnalyzer::timeDomainModeOfIndex(int index)
{
    // "Amplitude V", "Amplitude W", "Level dBm", "I/Q", "Phase", "Frequency".
    static const int modes[] = {7, 5, 3, 0, 1, 2};
    return index >= 0 && index < 6 ? modes[index] : -1;
}

int CDlgSQMAnalyzer::leadingNumber(const QString& text)
{
    return text.section(QLatin1Char(' '), 0, 0).toInt();
}

QVector<complex> CDlgSQMAnalyzer::toComplex(const CSQMSignalCheckResult& result)
{
    QVector<complex> out;
    out.reserve(result.iqSamples.size());
    for (const QPair<float, float>& s : result.iqSamples)
        out.append(complex(double(s.first), double(s.second)));
    return out;
}

CDlgSQMAnalyzer::CDlgSQMAnalyzer(QWidget* parent, Qt::WindowFlags flags)
    : CSQMDlgBase(parent, flags, analyzerProfile())
{
    settingsValid = false;
    makeFormOnFirstShow();
    makeSettingsPanel("win_sqmanalyzersettings");
}

void CDlgSQMAnalyzer::buildForm()
{
    settingsValid = false;
    setupUi(this);
    makeSettingsPanel(settingsUi);
    for (QToolButton* toggle : {settingsUi.tb_tdomain, settingsUi.tb_spectrum, settingsUi.tb_trigger,
                                settingsUi.tb_capture})
        setStyleProperty(toggle, "expanding", true);

    // Six decimals, so the smallest full scale (1 uV) reads back as itself.
    settingsUi.le_maxvoltage->setup(1e-6, 1, 1, 6, QStringLiteral("V"), false);
    settingsUi.le_maxvoltage->setStep(0.1);
    settingsUi.le_maxlev->setupDecibel(-80, 20, 0, 2);
    settingsUi.le_maxlev->setStep(1);
    settingsUi.le_triglev->setup(-300, 300, -10, 2, QStringLiteral("dBm"), false);
    settingsUi.le_triglev->setKeepsChosenValue(true);
    settingsUi.le_hystheresis->setupDecibel(0, 10, 0.1, 2);
    settingsUi.le_holdoff->setupSeconds(0, 0.1, 0, 3);
    settingsUi.le_dropout->setupSeconds(0, 0.1, 0, 3);
    settingsUi.cb_range->setCurrentIndex(3);

    w_spectrum->setAttribute(Qt::WA_OpaquePaintEvent, true);
    w_spectrum->setLevelRange(150);
    w_spectrum->setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
    w_spectrum->setFftLength(kFftLength);
    w_spectrum->setLegendVisible(false);
    w_spectrum->setMouseReadoutEnabled(true);
    w_spectrum->setSampleRate(2e8);
    w_iqtrace->setFirstSampleNumber(1);
    w_iqtrace->setTimeStart(0);
    w_iqtrace->setViewMode(0);
    w_iqtrace->setAnnotationLinesVisible(false);
    w_iqtrace->setMarkerPaneBracketsVisible(false);
    w_iqtrace->setBracketsVisible(false);
    w_iqtrace->setCursorVisible(false);
    w_iqtrace->setAxisTitleVisible(false);
    w_iqtrace->setMarkerPaneVisible(false);
    w_iqtrace->setDragReadoutExtended(true);
    w_iqtrace->setTimeDivInSeconds(true);

    measThread = new CSQMAnalyzerMeas(this, &device);
    setCaptureWorker(measThread);
    connect(measThread, &CMeasThread::settings_applied, this, &CDlgSQMAnalyzer::meas_erase_data_widget);
    connect(measThread, &CSQMAnalyzerMeas::no_trigger, this, &CDlgSQMAnalyzer::meas_no_trigger);
    connect(measThread, &CSQMAnalyzerMeas::trigger_changed, this, &CDlgSQMAnalyzer::meas_trigger_changed);
    connect(measThread, &CSQMAnalyzerMeas::trigger_limits, this, &CDlgSQMAnalyzer::meas_trigger_limits);

    const auto indexChanged = QOverload<int>::of(&QComboBox::currentIndexChanged);
    for (QComboBox* box : {settingsUi.cb_trgmode, settingsUi.cb_trgout, settingsUi.cb_samples})
        connect(box, indexChanged, this, &CDlgSQMAnalyzer::gui_settings_changed);
    for (QtNumericEdit* field : {settingsUi.le_holdoff, settingsUi.le_dropout, settingsUi.le_triglev,
                                 settingsUi.le_hystheresis})
        connect(field, &QtNumericEdit::valueUpdated, this, &CDlgSQMAnalyzer::gui_settings_changed);
    connect(settingsUi.cb_trgsrc, indexChanged, this, &CDlgSQMAnalyzer::gui_trgsrc_set);
    connect(settingsUi.tb_trgslope_rise, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_trg_rise);
    connect(settingsUi.tb_trgslope_fall, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_trg_fall);
    for (QComboBox* box : {settingsUi.cb_sview, settingsUi.cb_slength, settingsUi.cb_range})
        connect(box, indexChanged, this, &CDlgSQMAnalyzer::gui_sview_changed);
    connect(settingsUi.le_maxlev, &QtNumericEdit::valueUpdated, this, &CDlgSQMAnalyzer::gui_sview_changed);
    connect(settingsUi.cb_tdview, indexChanged, this, &CDlgSQMAnalyzer::gui_tdview_changed);
    connect(settingsUi.le_maxvoltage, &QtNumericEdit::valueUpdated, this, &CDlgSQMAnalyzer::gui_tdview_changed);
    connect(settingsUi.tb_tdomain, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_show_tdomain);
    connect(settingsUi.tb_spectrum, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_show_spectrum);
    connect(settingsUi.tb_trigger, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_show_trigger);
    connect(settingsUi.tb_capture, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_show_capture);

    settingsValid = true;
    gui_sview_changed();
    gui_tdview_changed();
    gui_settings_changed();
    showSensor();
}

CDlgSQMAnalyzer::~CDlgSQMAnalyzer() = default;

CWidgetBase* CDlgSQMAnalyzer::simulationDisplay() const
{
    return w_spectrum;
}

bool CDlgSQMAnalyzer::canStart()
{
    return device.isUnknownSensorType() || iqOption;
}

void CDlgSQMAnalyzer::sensor_info_receive(QString sKey, QString sValue)
{
    if (sKey != QLatin1String("sqmiq"))
        return;
    // A value that is no number is no option.
    bool ok = false;
    const int value = sValue.trimmed().toInt(&ok);
    iqOption = ok && value == 1;
}

void CDlgSQMAnalyzer::updateTriggerEnables(int mode, int source)
{
    const bool triggered = mode != ModeFreeRun;
    settingsUi.cb_trgsrc->setEnabled(triggered);
    settingsUi.tb_trgslope_rise->setEnabled(triggered);
    settingsUi.tb_trgslope_fall->setEnabled(triggered);
    settingsUi.le_holdoff->setEnabled(triggered);
    const bool levelled = triggered && source == 0;
    settingsUi.le_dropout->setEnabled(levelled);
    settingsUi.le_triglev->setEnabled(levelled);
    settingsUi.le_hystheresis->setEnabled(levelled);
}

CSQMSignalCheckSettings CDlgSQMAnalyzer::buildSettings() const
{
    const Ui_win_sqmanalyzersettings& u = withForm(this)->settingsUi;
    CSQMSignalCheckSettings record;
    fillCorrections(record);
    record.recordLength = u.cb_samples->currentText().toDouble();
    record.iqData = true;
    record.triggerSettingsOn = true;
    record.triggerMode = triggerModeOfIndex(u.cb_trgmode->currentIndex());
    record.triggerSource = triggerSourceOfIndex(u.cb_trgsrc->currentIndex());
    record.slope = u.tb_trgslope_rise->isChecked() ? 1 : 0;
    record.triggerDelay = 0;
    record.dropoutTime = u.le_dropout->doubleValue();
    record.holdoff = u.le_holdoff->doubleValue();
    record.hysteresis = u.le_hystheresis->doubleValue();
    record.triggerLevel = u.le_triglev->doubleValue();
    return record;
}

void CDlgSQMAnalyzer::gui_settings_changed()
{
    if (settingsWaitForForm() || !settingsValid)
        return;
    const CSQMSignalCheckSettings record = buildSettings();
    updateTriggerEnables(record.triggerMode, record.triggerSource);
    measThread->setSettings(record, captureDelayMs, pSQMSettings);
    for (CWidgetBase* view : {static_cast<CWidgetBase*>(w_spectrum), static_cast<CWidgetBase*>(w_iqtrace),
                              static_cast<CWidgetBase*>(w_iq)}) {
        view->bNoTransparency = disableTransparency;
        view->bNoAntiAliasing = disableAntiAliasing;
    }
    w_spectrum->update();
}

void CDlgSQMAnalyzer::gui_trgsrc_set()
{
    gui_settings_changed();
}

void CDlgSQMAnalyzer::gui_trg_rise()
{
    ensureForm();
    settingsUi.tb_trgslope_rise->setChecked(true);
    settingsUi.tb_trgslope_fall->setChecked(false);
    gui_settings_changed();
}

void CDlgSQMAnalyzer::gui_trg_fall()
{
    ensureForm();
    settingsUi.tb_trgslope_rise->setChecked(false);
    settingsUi.tb_trgslope_fall->setChecked(true);
    gui_settings_changed();
}

void CDlgSQMAnalyzer::gui_sview_changed()
{
    ensureForm();
    const int mode = settingsUi.cb_sview->currentText() == QLatin1String("Spectrogram")
                         ? QtWidgetSpectrumEx::WaterfallView
                         : QtWidgetSpectrumEx::SpectrumView;
    w_spectrum->setLevelRange(leadingNumber(settingsUi.cb_range->currentText()));
    w_spectrum->setReferenceLevel(settingsUi.le_maxlev->doubleValue());
    w_spectrum->setDisplayMode(mode);
    // Applied every time: the view clears itself and its history with it.
    w_spectrum->setWaterfallDepth(leadingNumber(settingsUi.cb_slength->currentText()));
}

void CDlgSQMAnalyzer::gui_tdview_changed()
{
    ensureForm();
    const double fullScale = settingsUi.le_maxvoltage->doubleValue();
    w_iqtrace->setFullScale(fullScale);
    w_iq->setFullScale(fullScale);
    const int mode = timeDomainModeOfIndex(settingsUi.cb_tdview->currentIndex());
    if (mode >= 0)
        w_iqtrace->setViewMode(mode);
}

void CDlgSQMAnalyzer::gui_show_tdomain()
{
    ensureForm();
    setFormPartVisible(settingsUi.w_tdomain, settingsUi.tb_tdomain->isChecked());
}

void CDlgSQMAnalyzer::gui_show_spectrum()
{
    ensureForm();
    setFormPartVisible(settingsUi.w_sview, settingsUi.tb_spectrum->isChecked());
}

void CDlgSQMAnalyzer::gui_show_trigger()
{
    ensureForm();
    setFormPartVisible(settingsUi.w_trigger, settingsUi.tb_trigger->isChecked());
}

void CDlgSQMAnalyzer::gui_show_capture()
{
    ensureForm();
    setFormPartVisible(settingsUi.w_capture, settingsUi.tb_capture->isChecked());
}

void CDlgSQMAnalyzer::runStarted()
{
    w_spectrum->update();
}

void CDlgSQMAnalyzer::runFinished()
{
    w_spectrum->update();
}

void CDlgSQMAnalyzer::meas_erase_data_widget()
{
    ensureForm();
    w_spectrum->clear();
    w_spectrum->update();
    emit send_message(tr("Settings changed."));
}

void CDlgSQMAnalyzer::meas_no_trigger(QDateTime)
{
    // Waiting for a trigger is no failure; the capture goes on.
}

void CDlgSQMAnalyzer::showResult(const CSQMSignalCheckResult& result, const CSQMStatus& status)
{
    ensureForm();
    if (showOverrange(w_spectrum, result.overload))
        return;
    if (result.iqSamples.isEmpty())
        return;
    const QVector<complex> samples = toComplex(result);
    const double rate = result.sampleRate;

    w_spectrum->setInfoLines(statusLines(status, true));
    w_spectrum->setBandwidthMarker(status.resolutionBandwidth / 2);
    w_spectrum->setSampleRate(rate);
    w_spectrum->setIQData(samples);

    w_iqtrace->setCaption(tr("CLK %1").arg(formatSiValue(rate, QStringLiteral("Hz"), 3, true).trimmed()));
    w_iqtrace->setIQData(samples, QVector<char>(samples.size(), 0));
    w_iqtrace->setSampleRate(rate);
    w_iqtrace->setTimeStart(0);
    // The device accepts only positive rates; the check keeps the axis finite anyway.
    w_iqtrace->setTimeStop(rate > 0 ? samples.size() / rate : 0);
    w_iqtrace->setFrequencyRange(roundUpToStep125(status.resolutionBandwidth));

    const double fullScale = settingsUi.le_maxvoltage->doubleValue();
    if (fullScale > 0) {
        QVector<complex> normalised = samples;
        for (complex& s : normalised)
            s /= fullScale;
        w_iq->setData(normalised);
    } else {
        w_iq->setData(samples);
    }
}

void CDlgSQMAnalyzer::meas_trigger_changed(double level, double minimum, double maximum)
{
    ensureForm();
    if (!std::isfinite(level) || !std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum) {
        Tracer::traceWarning(tr("Sensor reports unusable trigger limits [%1 dBm ... %2 dBm], level %3 dBm; "
                                "the level field is left as it is.")
                                 .arg(minimum, 0, 'f', 2)
                                 .arg(maximum, 0, 'f', 2)
                                 .arg(level, 0, 'f', 2));
        return;
    }
    Tracer::traceInfo(tr("New trigger level [%1 dBm ... %2 dBm] is %3 dBm")
                          .arg(minimum, 0, 'f', 2)
                          .arg(maximum, 0, 'f', 2)
                          .arg(level, 0, 'f', 2));
    // The sensor uses these already: no new configuration for them.
    settingsValid = false;
    QtNumericEdit* field = settingsUi.le_triglev;
    {
        // What the sensor made of the level is its limit, not the user's choice.
        const QtNumericEdit::ChoiceKept keep(field);
        field->setMinimum(minimum);
        field->setMaximum(maximum);
        field->setVal(level);
    }
    settingsValid = true;
}

void CDlgSQMAnalyzer::sensorChanged()
{
    const double minimum = device.getMinTriggerLevel();
    const double maximum = device.getMaxTriggerLevel();
    if (!(minimum < maximum))
        return;
    const bool valid = settingsValid;
    settingsValid = false;
    settingsUi.le_triglev->setMinimum(minimum);
    settingsUi.le_triglev->setMaximum(maximum);
    sayLimited(settingsUi.le_triglev, tr("trigger level"));
    settingsValid = valid;
}

void CDlgSQMAnalyzer::meas_trigger_limits(double minimum, double maximum)
{
    ensureForm();
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum)
        return;
    QtNumericEdit* field = settingsUi.le_triglev;
    if (field->minimum() == minimum && field->maximum() == maximum)
        return;
    // Only levels the sensor takes can be entered; a level it had to change
    // comes back with trigger_changed.
    settingsValid = false;
    field->setMinimum(minimum);
    field->setMaximum(maximum);
    settingsValid = true;
}

void CDlgSQMAnalyzer::setDebugOptions(QStringList& options)
{
    readDebugCommands(options, QStringLiteral("sqmsiganalyzer.cmd"));
    if (hasForm())
        w_spectrum->update();
}

void CDlgSQMAnalyzer::writeSettings(QSettings* s)
{
    if (!s)
        return;
    ensureForm();
    const Ui_win_sqmanalyzersettings& u = settingsUi;
    s->beginGroup(kGroup);
    s->setValue(QStringLiteral("analyzer.index.trgsource"), u.cb_trgsrc->currentIndex());
    s->setValue(QStringLiteral("analyzer.index.trgmode"), u.cb_trgmode->currentIndex());
    s->setValue(QStringLiteral("analyzer.index.trgslp"), u.tb_trgslope_rise->isChecked() ? 0 : 1);
    s->setValue(QStringLiteral("analyzer.val.holdoff"), u.le_holdoff->doubleValue());
    s->setValue(QStringLiteral("analyzer.step.holdoff"), u.le_holdoff->step());
    s->setValue(QStringLiteral("analyzer.val.droupot"), u.le_dropout->doubleValue());
    s->setValue(QStringLiteral("analyzer.step.droupot"), u.le_dropout->step());
    s->setValue(QStringLiteral("analyzer.val.triglev"), u.le_triglev->chosenValue());
    s->setValue(QStringLiteral("analyzer.step.triglev"), u.le_triglev->step());
    s->setValue(QStringLiteral("analyzer.val.hysteresis"), u.le_hystheresis->doubleValue());
    s->setValue(QStringLiteral("analyzer.step.hysteresis"), u.le_hystheresis->step());
    s->setValue(QStringLiteral("analyzer.index.tdview"), u.cb_tdview->currentIndex());
    s->setValue(QStringLiteral("analyzer.index.sview"), u.cb_sview->currentIndex());
    s->setValue(QStringLiteral("analyzer.index.slen"), u.cb_slength->currentIndex());
    s->setValue(QStringLiteral("analyzer.index.range"), u.cb_range->currentIndex());
    s->setValue(QStringLiteral("analyzer.val.ymax"), u.le_maxlev->doubleValue());
    s->setValue(QStringLiteral("analyzer.val.vmax"), u.le_maxvoltage->doubleValue());
    s->setValue(QStringLiteral("analyzer.index.samples"), u.cb_samples->currentIndex());
    s->endGroup();
}

void CDlgSQMAnalyzer::readFormSettings(QSettings* s)
{
    const Ui_win_sqmanalyzersettings& u = settingsUi;
    settingsValid = false;
    s->beginGroup(kGroup);
    setIndexIfValid(u.cb_trgsrc, settingsInt(s, QStringLiteral("analyzer.index.trgsource"), 0));
    setIndexIfValid(u.cb_trgmode, settingsInt(s, QStringLiteral("analyzer.index.trgmode"), 0));
    const bool rising = settingsInt(s, QStringLiteral("analyzer.index.trgslp"), 0) == 0;
    u.tb_trgslope_rise->setChecked(rising);
    u.tb_trgslope_fall->setChecked(!rising);
    u.le_holdoff->setVal(settingsDouble(s, QStringLiteral("analyzer.val.holdoff"), 0.0));
    setStepIfValid(u.le_holdoff, settingsDouble(s, QStringLiteral("analyzer.step.holdoff"), 0.1));
    u.le_dropout->setVal(settingsDouble(s, QStringLiteral("analyzer.val.droupot"), 0.0));
    setStepIfValid(u.le_dropout, settingsDouble(s, QStringLiteral("analyzer.step.droupot"), 0.1));
    u.le_triglev->setVal(settingsDouble(s, QStringLiteral("analyzer.val.triglev"), -20.0));
    setStepIfValid(u.le_triglev, settingsDouble(s, QStringLiteral("analyzer.step.triglev"), 1.0));
    u.le_hystheresis->setVal(settingsDouble(s, QStringLiteral("analyzer.val.hysteresis"), 0.1));
    setStepIfValid(u.le_hystheresis, settingsDouble(s, QStringLiteral("analyzer.step.hysteresis"), 0.1));
    setIndexIfValid(u.cb_tdview, settingsInt(s, QStringLiteral("analyzer.index.tdview"), 2));
    setIndexIfValid(u.cb_sview, settingsInt(s, QStringLiteral("analyzer.index.sview"), 1));
    setIndexIfValid(u.cb_slength, settingsInt(s, QStringLiteral("analyzer.index.slen"), 1));
    setIndexIfValid(u.cb_range, settingsInt(s, QStringLiteral("analyzer.index.range"), 3));
    u.le_maxlev->setVal(settingsDouble(s, QStringLiteral("analyzer.val.ymax"), 0.0));
    u.le_maxvoltage->setVal(settingsDouble(s, QStringLiteral("analyzer.val.vmax"), 1.0));
    setIndexIfValid(u.cb_samples, settingsInt(s, QStringLiteral("analyzer.index.samples"), 0));
    s->endGroup();
    settingsValid = true;
    gui_settings_changed();
}
