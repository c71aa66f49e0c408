#include "average/measwindowsupport.h"

#include "foundation/formparts.h"
#include "foundation/qtnumericedit.h"
#include "foundation/settingsvalues.h"
#include "foundation/uisoundplayer.h"
#include "sensor/device/cdevicevisa.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QSettings>
#include <QVariant>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace measwindow {

const char* const kWarningSound = ":/wav/warning.wav";

} // namespace measwindow

namespace {

// The largest averaging exponent offered; beyond it the counts leave 32 bits.
constexpr int kMaxAverageExponent = 30;

const char* const kChosenIndex = "kvnChosenIndex";
const char* const kFilling = "kvnFillingForSensor";

} // namespace

void readFastModeOptions(const QStringList& lines, const QString& prefix, bool* fastMode, QString* extraCommands)
{
    *fastMode = true;
    const QString fast = prefix + QLatin1String("fastmode");
    const QList<DebugOption> options = parseDebugOptions(lines);
    for (const DebugOption& o : options) {
        if (o.key.contains(fast, Qt::CaseInsensitive))
            *fastMode = o.number() != 0;
    }
    *extraCommands = debugOptionCommands(options, prefix + QLatin1String("cmd"));
}

namespace {

// While the box's entries or index are set for a sensor's limits, the
// changes are no choice.
class ChoiceKeptOf
{
public:
    explicit ChoiceKeptOf(QComboBox* box)
        : m_box(box)
    {
        m_box->setProperty(kFilling, true);
    }
    ~ChoiceKeptOf() { m_box->setProperty(kFilling, QVariant()); }
    ChoiceKeptOf(const ChoiceKeptOf&) = delete;
    ChoiceKeptOf& operator=(const ChoiceKeptOf&) = delete;

private:
    QComboBox* m_box;
};

} // namespace

void fillAveragingCounts(QComboBox* box, int maxExponent)
{
    const int remembered = chosenIndex(box);
    const ChoiceKeptOf keep(box);
    box->clear();
    const int n = std::min(std::max(maxExponent, 0), kMaxAverageExponent);
    const QIcon gray{QLatin1String(ZeroLed::kGray)};
    const QIcon green{QLatin1String(ZeroLed::kGreen)};
    for (int i = 0; i <= n; ++i)
        box->addItem(i == 0 ? gray : green, QString::number(quint64(1) << i));
    if (remembered >= 0)
        box->setCurrentIndex(std::min(remembered, box->count() - 1));
}

void keepChosenIndex(QComboBox* box)
{
    QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box, [box](int index) {
        if (!box->property(kFilling).toBool())
            box->setProperty(kChosenIndex, index >= 0 ? QVariant(index) : QVariant());
    });
}

void chooseIndex(QComboBox* box, int index)
{
    const ChoiceKeptOf keep(box);
    box->setProperty(kChosenIndex, index >= 0 ? QVariant(index) : QVariant());
    box->setCurrentIndex(index >= 0 ? std::min(index, box->count() - 1) : index);
}

int chosenIndex(const QComboBox* box)
{
    bool ok = false;
    const int index = box->property(kChosenIndex).toInt(&ok);
    return ok ? index : box->currentIndex();
}

void ContAvControls::setUp() const
{
    aperture->setupSeconds(1e-6, 0.1, 0.001, 3);
    // The sensor's limits hold what these show, never what was chosen.
    aperture->setKeepsChosenValue(true);
    keepChosenIndex(count);
    dutyCycle->setupPercent(0.001, 99.999, 10, 2);
    dutyCycle->setDecimals(3);
}

void ContAvControls::readInto(CContAvSettings* settings, const CDeviceWmxZ& device) const
{
    settings->dutyCycleEnabled = dutyCycleOn->isChecked();
    settings->dutyCycle = dutyCycle->doubleValue();
    const bool manual = manualAperture->isChecked();
    aperture->setEnabled(manual);
    settings->smoothing = smoothing->isChecked();
    settings->aperture = manual ? aperture->doubleValue() : device.getDefaultAperture();
    bool ok = false;
    const uint n = count->currentText().toUInt(&ok, 10);
    settings->averageCount = ok ? n : 0;
    settings->autoAveraging = filter->currentIndex() == 0;
    count->setEnabled(filter->currentIndex() != 0);
    dutyCycle->setEnabled(settings->dutyCycleEnabled);
}

void ContAvControls::write(QSettings* s, const QString& prefix) const
{
    auto key = [&prefix](const char* name) { return prefix + QLatin1String(name); };
    s->setValue(key(".index.filter"), filter->currentIndex());
    s->setValue(key(".val.filter"), chosenIndex(count));
    s->setValue(key(".val.duty"), dutyCycle->doubleValue());
    s->setValue(key(".step.duty"), dutyCycle->step());
    s->setValue(key(".state.duty"), int(dutyCycleOn->isChecked()));
    s->setValue(key(".state.smooth"), int(smoothing->isChecked()));
    s->setValue(key(".state.win"), int(manualAperture->isChecked()));
    s->setValue(key(".val.win"), aperture->chosenValue());
    s->setValue(key(".step.win"), aperture->step());
    s->setValue(key(".aver.vis"), int(showAveraging->isChecked()));
    s->setValue(key(".other.vis"), int(showOther->isChecked()));
}

void ContAvControls::read(const QSettings* s, const QString& prefix, int defaultFilterIndex) const
{
    auto key = [&prefix](const char* name) { return prefix + QLatin1String(name); };
    // An index beyond the entries leaves the box without a current entry.
    filter->setCurrentIndex(settingsInt(s, key(".index.filter"), defaultFilterIndex));
    // An index beyond every count offered is no choice.
    const int index = settingsInt(s, key(".val.filter"), 8);
    chooseIndex(count, index <= kMaxAverageExponent ? index : -1);
    dutyCycle->setVal(settingsDouble(s, key(".val.duty"), 10.0));
    dutyCycle->setStep(settingsDouble(s, key(".step.duty"), 1.0));
    dutyCycleOn->setChecked(settingsFlag(s, key(".state.duty"), false));
    smoothing->setChecked(settingsFlag(s, key(".state.smooth"), false));
    manualAperture->setChecked(settingsFlag(s, key(".state.win"), false));
    aperture->setVal(settingsDouble(s, key(".val.win"), 0.01));
    aperture->setStep(settingsDouble(s, key(".step.win"), 0.001));
    showAveraging->setChecked(settingsFlag(s, key(".aver.vis"), true));
    showOther->setChecked(settingsFlag(s, key(".other.vis"), true));
    setFormPartVisible(averaging, showAveraging->isChecked());
    setFormPartVisible(other, showOther->isChecked());
}

double voltsAcross50Ohm(double watt)
{
    const double v = std::sqrt(50.0 * std::fabs(watt));
    return watt < 0 ? -v : v;
}

void playWarningOnRisingEdge(bool overload, bool* latched)
{
    if (overload && !*latched) {
        *latched = true;
        const QString sound = QLatin1String(measwindow::kWarningSound);
        UiSoundPlayer& player = UiSoundPlayer::current();
        if (!player.isPlaying(sound))
            player.play(sound, 3);
    } else if (!overload) {
        *latched = false;
    }
}

void putIntoFrame(QWidget* frame, QWidget* readout)
{
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(readout, 0, 0);
}
