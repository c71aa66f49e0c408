#include "datasink/gaugedlg.h"

#include "displays/cwidgetbasicnumeric.h"
#include "foundation/settingsvalues.h"

#include <QComboBox>
#include <QSettings>

#include <cmath>

namespace {

const QString kGroup = QStringLiteral("Gauge");
const QString kPrefix = QStringLiteral("gauge");
const QString kUnitWatt = QStringLiteral("W");
const QString kUnitDbm = QStringLiteral("dBm");

// The per-gauge keys count from 0, the channel keys from 1.
QString gaugeKey(const char* name, int gauge)
{
    return QStringLiteral("gauge.%1.ch%2").arg(QLatin1String(name)).arg(gauge);
}

DataSinkWindowProfile gaugeProfile()
{
    DataSinkWindowProfile p;
    p.context = "GaugeDlg";
    p.name = "Gauge";
    p.form = "win_gauge";
    p.settingsForm = "win_gauge_settings";
    p.startedText = QT_TRANSLATE_NOOP("GaugeDlg", "Enabling gauges.");
    p.stoppedText = QT_TRANSLATE_NOOP("GaugeDlg", "Disabling gauges.");
    return p;
}

} // namespace

GaugeDlg::GaugeDlg(QWidget* parent, Qt::WindowFlags flags)
    : SinkDisplayDlg(parent, flags, gaugeProfile())
{
}

void GaugeDlg::buildForm()
{
    Ui_win_gauge::setupUi(this);
    Ui_win_gauge_settings::setupUi(settingsPanel);

    const std::array<QWidget*, kSlots> placeholders{w_gauge_1, w_gauge_2, w_gauge_3, w_gauge_4};
    setUpSink(formControls(*this, {cb_ch_1, cb_ch_2, cb_ch_3, cb_ch_4}),
              quadFrames(*this, {placeholders.begin(), placeholders.end()}));
    for (int k = 0; k < kSlots; ++k) {
        auto* g = new CWidgetBasicNumeric(placeholders[size_t(k)]);
        placeInSlot(k, g);
        // A reading rather than dashes until the first value.
        g->setValue(0, QString());
        g->setValid(true);
        gauges[size_t(k)] = g;
    }
    for (QLabel* l : {l_anlys_1, l_anlys_2, l_anlys_3, l_anlys_4, l_ch_1, l_ch_2, l_ch_3, l_ch_4})
        l->clear();
    connect(pb_autorun, &QToolButton::clicked, this, &GaugeDlg::gui_set_autorun);
}

GaugeDlg::~GaugeDlg() = default;

void GaugeDlg::gui_set_autorun() {}

void GaugeDlg::slot_datasink_receive_data(const QString& sName, double dData, double)
{
    DataSinkChannelName name;
    if (!admitValue(sName, dData, &name))
        return;
    double value = dData;
    QString unit = name.unit;
    if (name.unit == kUnitWatt) {
        value = dData == 0.0 ? kZeroPowerLevel : 10.0 * std::log10(std::fabs(dData)) + 30.0;
        unit = kUnitDbm;
    }
    bool taken = false;
    for (int k = 0; k < kSlots; ++k) {
        if (!slotTakes(k, name))
            continue;
        gauges[size_t(k)]->setValue(value, unit);
        taken = true;
    }
    if (taken)
        repaintSoon();
}

void GaugeDlg::repaintWindow()
{
    for (CWidgetBasicNumeric* g : gauges)
        g->update();
}

void GaugeDlg::readFormSettings(QSettings* s)
{
    s->beginGroup(kGroup);
    readSourceSettings(s, kPrefix);
    for (int i = 0; i < kSlots; ++i) {
        CWidgetBasicNumeric* g = gauges[size_t(i)];
        int mode = settingsInt(s, gaugeKey("mode", i), CWidgetBasicNumeric::Digital);
        // A look the gauge does not know would leave it blank.
        if (mode < CWidgetBasicNumeric::Digital || mode > CWidgetBasicNumeric::Analog)
            mode = CWidgetBasicNumeric::Digital;
        g->setMode(mode);
        const QString unit = s->value(gaugeKey("unit", i), kUnitDbm).toString();
        // Another unit than the gauge's makes it start anew from the saved
        // mean; with its own, the mean would only join the values it shows.
        g->m_unit = unit.isEmpty() ? kUnitDbm : QString();
        g->setValue(settingsDouble(s, gaugeKey("aver", i), 0.0), unit);
        // A new unit switches the gauge to automatic ranging: the range comes after the value.
        g->m_fixedRange = settingsFlag(s, gaugeKey("afix", i), false);
        g->m_rangeMin = settingsDouble(s, gaugeKey("amin", i), -70.0);
        g->m_rangeMax = settingsDouble(s, gaugeKey("amax", i), 30.0);
        g->update();
    }
    s->endGroup();
    configure_panel();
}

void GaugeDlg::writeFormSettings(QSettings* s)
{
    s->beginGroup(kGroup);
    writeSourceSettings(s, kPrefix);
    for (int i = 0; i < kSlots; ++i) {
        const CWidgetBasicNumeric* g = gauges[size_t(i)];
        s->setValue(gaugeKey("mode", i), g->m_mode);
        s->setValue(gaugeKey("unit", i), g->m_unit);
        s->setValue(gaugeKey("afix", i), int(g->m_fixedRange));
        s->setValue(gaugeKey("amin", i), g->m_rangeMin);
        s->setValue(gaugeKey("amax", i), g->m_rangeMax);
        s->setValue(gaugeKey("aver", i), g->m_mean);
    }
    s->endGroup();
}
