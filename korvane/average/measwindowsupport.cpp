#include "average/measwindowsupport.h"

#include "foundation/formbinding.h"
#include "foundation/formparts.h"
#include "foundation/qtnumericedit.h"
#include "foundation/settingsvalues.h"
#include "foundation/uisoundplayer.h"
#include "sensor/device/cdevicevisa.h"

#include <QAbstractButton>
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
#include <utility>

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

namespace {

// The value (and its stored step) of a field of the choices.
std::vector<ContAvChoiceRow> fieldRows(const FieldRow& field, double ContAvChoices::*value,
                                       double ContAvChoices::*step)
{
    const QString key = field.key;
    const QString stepKey = field.stepKey;
    return {{key, [field, key, value](const QSettings& s, ContAvChoices& c) { c.*value = field.readValue(s, key); },
             [key, value](QSettings& s, const ContAvChoices& c) { s.setValue(key, c.*value); },
             [field, value](ContAvChoices& c) { c.*value = field.def; }},
            {stepKey,
             [field, stepKey, step](const QSettings& s, ContAvChoices& c) {
                 c.*step = field.readStep(s, stepKey, c.*step);
             },
             [stepKey, step](QSettings& s, const ContAvChoices& c) { s.setValue(stepKey, c.*step); },
             [field, step](ContAvChoices& c) { c.*step = field.stepDef; }}};
}

ContAvChoiceRow flagRow(const QString& key, bool ContAvChoices::*member, bool def)
{
    return {key, [key, member, def](const QSettings& s, ContAvChoices& c) { c.*member = settingsFlag(&s, key, def); },
            [key, member](QSettings& s, const ContAvChoices& c) { s.setValue(key, int(c.*member)); },
            [member, def](ContAvChoices& c) { c.*member = def; }};
}

} // namespace

FieldRow contAvDutyCycleField(const QString& prefix, const QString& form)
{
    FieldRow f;
    f.label = QStringLiteral("Duty Cycle");
    f.context = form;
    f.key = prefix + QLatin1String(".val.duty");
    f.def = 10;
    f.lo = 0.001;
    f.hi = 99.999;
    f.stepKey = prefix + QLatin1String(".step.duty");
    f.stepDef = 1;
    f.format = fieldformat::percent(3);
    f.read = FieldRow::Read::HeldShown;
    // A stored step of about nothing gives the field's own.
    f.stepOfNothing = 1;
    return f;
}

FieldRow contAvApertureField(const QString& prefix, const QString& form)
{
    FieldRow f;
    f.label = QStringLiteral("Aperture");
    f.context = form;
    f.key = prefix + QLatin1String(".val.win");
    f.def = 0.01;
    f.lo = 1e-6;
    f.hi = 0.1;
    f.stepKey = prefix + QLatin1String(".step.win");
    f.stepDef = 0.001;
    f.format = fieldformat::seconds(3);
    // The aperture chosen is kept as it stands; the sensor's limits hold what is used.
    f.stepOfNothing = 1;
    return f;
}

std::vector<ContAvChoiceRow> contAvChoiceRows(const QString& prefix, int defaultFilterIndex)
{
    auto key = [&prefix](const char* name) { return prefix + QLatin1String(name); };
    const QString filterKey = key(".index.filter");
    const QString countKey = key(".val.filter");
    const ContAvChoices defaults;
    std::vector<ContAvChoiceRow> rows = {
        {filterKey,
         [filterKey, defaultFilterIndex](const QSettings& s, ContAvChoices& c) {
             // An index beyond the entries (Auto, Manual) leaves the box without one.
             const int index = settingsInt(&s, filterKey, defaultFilterIndex);
             c.filterIndex = index >= 0 && index <= 1 ? index : -1;
         },
         [filterKey](QSettings& s, const ContAvChoices& c) { s.setValue(filterKey, c.filterIndex); },
         [defaultFilterIndex](ContAvChoices& c) { c.filterIndex = defaultFilterIndex; }},
        {countKey,
         [countKey, defaults](const QSettings& s, ContAvChoices& c) {
             // An index beyond every count offered is no choice.
             const int index = settingsInt(&s, countKey, defaults.countIndex);
             c.countIndex = index >= 0 && index <= kMaxAverageExponent ? index : -1;
         },
         [countKey](QSettings& s, const ContAvChoices& c) { s.setValue(countKey, c.countIndex); },
         [defaults](ContAvChoices& c) { c.countIndex = defaults.countIndex; }},
    };
    auto append = [&rows](std::vector<ContAvChoiceRow> more) {
        rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    };
    append(fieldRows(contAvDutyCycleField(prefix), &ContAvChoices::dutyCycle, &ContAvChoices::dutyStep));
    append({flagRow(key(".state.duty"), &ContAvChoices::dutyCycleOn, defaults.dutyCycleOn),
            flagRow(key(".state.smooth"), &ContAvChoices::smoothing, defaults.smoothing),
            flagRow(key(".state.win"), &ContAvChoices::manualAperture, defaults.manualAperture)});
    append(fieldRows(contAvApertureField(prefix), &ContAvChoices::aperture, &ContAvChoices::apertureStep));
    append({flagRow(key(".aver.vis"), &ContAvChoices::averagingShown, defaults.averagingShown),
            flagRow(key(".other.vis"), &ContAvChoices::otherShown, defaults.otherShown)});
    return rows;
}

double ContAvLimits::aperture(const ContAvChoices& c) const
{
    return contAvApertureField().shown(std::max(apertureMin, std::min(apertureMax, c.aperture)));
}

int ContAvLimits::countIndex(const ContAvChoices& c) const
{
    const int last = std::min(std::max(maxExponent, 0), kMaxAverageExponent);
    return c.countIndex < 0 ? -1 : std::min(c.countIndex, last);
}

int ContAvLimits::filterIndex(const ContAvChoices& c) const
{
    return countOnly ? 1 : c.filterIndex;
}

void ContAvChoices::readInto(CContAvSettings* settings, const ContAvLimits& limits, const CDeviceWmxZ& device) const
{
    settings->dutyCycleEnabled = dutyCycleOn;
    settings->dutyCycle = dutyCycle;
    settings->smoothing = smoothing;
    settings->aperture = manualAperture ? limits.aperture(*this) : device.getDefaultAperture();
    const int index = limits.countIndex(*this);
    settings->averageCount = index >= 0 ? uint(quint64(1) << index) : 0;
    settings->autoAveraging = limits.filterIndex(*this) == 0;
}

void ContAvControls::bind(FormBinding& binding, ContAvChoices& c, const ContAvLimits& limits,
                          const std::function<void()>& edited) const
{

    binding.index(filter, c.filterIndex)
        .shows([&c, &limits] { return limits.filterIndex(c); })
        .enabledWhen([&limits] { return !limits.countOnly; })
        .edited(edited);
    QComboBox* counts = count;
    binding.index(count, c.countIndex)
        .before([counts, &limits] {
            if (counts->count() != std::min(std::max(limits.maxExponent, 0), kMaxAverageExponent) + 1)
                fillAveragingCounts(counts, limits.maxExponent);
        })
        .shows([&c, &limits] { return limits.countIndex(c); })
        .enabledWhen([&c, &limits] { return limits.filterIndex(c) != 0; })
        .edited(edited);
    binding.check(dutyCycleOn, c.dutyCycleOn).edited(edited);
    // The form's top widget carries the name its texts are translated under.
    const QString form = averaging->parentWidget()->objectName();
    bindField(binding, dutyCycle, contAvDutyCycleField(QString(), form), c.dutyCycle, &c.dutyStep)
        .enabledWhen([&c] { return c.dutyCycleOn; })
        .edited(edited);
    binding.check(smoothing, c.smoothing).edited(edited);
    binding.check(manualAperture, c.manualAperture).edited(edited);
    QtNumericEdit* win = aperture;
    bindField(binding, aperture, contAvApertureField(QString(), form), c.aperture, &c.apertureStep)
        .before([win, &limits] {
            win->setMinimum(limits.apertureMin);
            win->setMaximum(limits.apertureMax);
        })
        // The grey field shows the model's aperture, which the readout
        // states; the choice comes back when the box is ticked again.
        .shows([&c, &limits] {
            return !c.manualAperture && limits.defaultAperture > 0 ? limits.defaultAperture : c.aperture;
        })
        .enabledWhen([&c] { return c.manualAperture; })
        .edited(edited);
    // The sensor's limits hold what it shows, never what was chosen.
    aperture->setKeepsChosenValue(true);
    QWidget* averagingPart = averaging;
    QWidget* otherPart = other;
    binding.check(showAveraging, c.averagingShown).follow([averagingPart, &c] {
        setFormPartVisible(averagingPart, c.averagingShown);
    });
    binding.check(showOther, c.otherShown).follow([otherPart, &c] { setFormPartVisible(otherPart, c.otherShown); });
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
