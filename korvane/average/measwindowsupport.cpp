/*
 * Keeps what the user chose on a continuous-average panel apart from what the connected sensor
 * allows, and derives both the display and the settings sent to the sensor from the two. The
 * choices are stored unclamped; ContAvLimits narrows them each time they are shown or read, so a
 * choice cut by one sensor comes back with the next. bind() ties the widgets to the choices and
 * has to run before the display rules that follow its stored pointers. The combo box helpers keep
 * the same separation on the box itself, through dynamic properties. Debug option parsing, a
 * voltage conversion, the overload sound and a layout helper stand beside this.
 */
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

// The extern declaration in the header gives this const external linkage; without it the name
// would be local to this file.
const char* const kWarningSound = ":/wav/warning.wav";

} // namespace measwindow

namespace {

// Dynamic property on the box; while it is absent there is no recorded choice and the current
// index stands in for it.
const char* const kChosenIndex = "kvnChosenIndex";
const char* const kFilling = "kvnFillingForSensor";

} // namespace

// Both outputs are overwritten on every call. When several lines match the fast mode key the last
// one decides: values 0 and then 1 leave it on.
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
    // An invalid QVariant removes the dynamic property, so picks count as choices again. Guards on
    // one box must not be nested: the inner one's end would lift the outer one's protection.
    ~ChoiceKeptOf() { m_box->setProperty(kFilling, QVariant()); }
    ChoiceKeptOf(const ChoiceKeptOf&) = delete;
    ChoiceKeptOf& operator=(const ChoiceKeptOf&) = delete;

private:
    QComboBox* m_box;
};

} // namespace

void fillAveragingCounts(QComboBox* box, int maxExponent)
{
    // Read before clear(), which drops the current index that chosenIndex() may fall back on.
    const int remembered = chosenIndex(box);
    const ChoiceKeptOf keep(box);
    box->clear();
    // Limited to 0..30, so the box gets at least the entry "1" even for a negative exponent.
    const int n = std::min(std::max(maxExponent, 0), kMaxAverageExponent);
    const QIcon gray{QLatin1String(ZeroLed::kGray)};
    const QIcon green{QLatin1String(ZeroLed::kGreen)};
    for (int i = 0; i <= n; ++i)
        box->addItem(i == 0 ? gray : green, QString::number(quint64(1) << i));
    // Only the display is cut. With 8 chosen and a maximum exponent of 5 the box shows index 5
    // (count 32), while the property still holds 8 for a later refill with more entries.
    if (remembered >= 0)
        box->setCurrentIndex(std::min(remembered, box->count() - 1));
}

void keepChosenIndex(QComboBox* box)
{
    // The box is also the context object, so the connection ends with it.
    QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box, [box](int index) {
        if (!box->property(kFilling).toBool())
            box->setProperty(kChosenIndex, index >= 0 ? QVariant(index) : QVariant());
    });
}

void chooseIndex(QComboBox* box, int index)
{
    const ChoiceKeptOf keep(box);
    // Written by hand because the guard makes the handler of keepChosenIndex() ignore the index
    // change below.
    box->setProperty(kChosenIndex, index >= 0 ? QVariant(index) : QVariant());
    box->setCurrentIndex(index >= 0 ? std::min(index, box->count() - 1) : index);
}

int chosenIndex(const QComboBox* box)
{
    bool ok = false;
    const int index = box->property(kChosenIndex).toInt(&ok);
    return ok ? index : box->currentIndex();
}

// Built once, on the first call, and shared by every panel. The entries refer to members by
// pointer and hold no panel's state; the objects are supplied at each use.
const ContAvFields& contAvFields()
{
    using C = ContAvChoices;
    using F = ContAvControls;
    using L = ContAvLimits;
    using R = CContAvSettings;
    using E = ContAvFields::Entry;
    // A stored step of about nothing gives the field's own.
    static const ContAvFields fields({
        E(FieldRow("Duty Cycle", ".val.duty", 10, 0.001, 99.999, 1, fieldformat::percent(3), ".step.duty")
              .readAs(FieldRow::Read::HeldShown)
              .stepOfNothingGives(1))
            .keptIn(&C::dutyCycle)
            .stepIn(&C::dutyStep)
            .shownBy(&F::dutyCycle)
            .enabledWhen(&F::dutyCycleInUse)
            .sentTo(&R::dutyCycle),
        // The aperture chosen is kept as it stands; the sensor's limits hold what is used.
        E(FieldRow("Aperture", ".val.win", 0.01, 1e-6, 0.1, 0.001, fieldformat::seconds(3), ".step.win")
              .stepOfNothingGives(1))
            .keptIn(&C::aperture)
            .stepIn(&C::apertureStep)
            .shownBy(&F::aperture)
            .heldIn(&L::aperture)
            .keepsChoice()
            .ownWhile(&C::manualAperture, &L::defaultAperture)
            .shows(&F::apertureShown)
            .enabledWhen(&F::apertureInUse)
            .sentTo(&R::aperture),
    });
    return fields;
}

ContAvLimits::ContAvLimits()
{
    contAvFields().resetLimits(*this);
}

int ContAvLimits::countIndex(const ContAvChoices& c) const
{
    // The same bounds as in fillAveragingCounts(), so the result is an index the filled box really
    // has.
    const int last = std::min(std::max(maxExponent, 0), kMaxAverageExponent);
    return c.countIndex < 0 ? -1 : std::min(c.countIndex, last);
}

int ContAvLimits::filterIndex(const ContAvChoices& c) const
{
    return countOnly ? 1 : c.filterIndex;
}

void ContAvChoices::readInto(CContAvSettings* settings, const ContAvLimits& limits) const
{
    // The table fills the duty cycle and aperture numbers; the flags and the averaging, which have
    // no row in it, follow by hand.
    contAvFields().fill(*settings, *this, limits);
    settings->dutyCycleEnabled = dutyCycleOn;
    settings->smoothing = smoothing;
    const int index = limits.countIndex(*this);
    // Index 8 gives 256 and no choice gives 0. The exponent's cap of 30 keeps the shifted value
    // within a 32-bit uint.
    settings->averageCount = index >= 0 ? uint(quint64(1) << index) : 0;
    settings->autoAveraging = limits.filterIndex(*this) == 0;
}

bool ContAvControls::dutyCycleInUse() const
{
    return choices->dutyCycleOn;
}

double ContAvControls::apertureShown() const
{
    // The grey field shows the model's aperture, which the readout states;
    // the choice comes back when the box is ticked again.
    return !choices->manualAperture && limits->defaultAperture > 0 ? limits->defaultAperture : choices->aperture;
}

bool ContAvControls::apertureInUse() const
{
    return choices->manualAperture;
}

// The lambdas and the stored pointers refer to c and limits without owning them, so both must
// outlive the binding and these controls.
void ContAvControls::bind(FormBinding& binding, ContAvChoices& c, const ContAvLimits& limits,
                          const std::function<void()>& edited, FieldLineSayer* sayer)
{
    choices = &c;
    this->limits = &limits;
    // The edit goes into the stored choice, but the limits decide what is shown: a count-only
    // sensor shows Manual and disables the box while the choice stays.
    binding.index(filter, c.filterIndex)
        .shows([&c, &limits] { return limits.filterIndex(c); })
        .enabledWhen([&limits] { return !limits.countOnly; })
        .edited(edited);
    QComboBox* counts = count;
    binding.index(count, c.countIndex)
        .before([counts, &limits] {
            // Refills only when the number of entries is off, for example 6 for a maximum exponent
            // of 5. The clamp must match the one in fillAveragingCounts(), or the box would be
            // rebuilt each time.
            if (counts->count() != std::min(std::max(limits.maxExponent, 0), kMaxAverageExponent) + 1)
                fillAveragingCounts(counts, limits.maxExponent);
        })
        .shows([&c, &limits] { return limits.countIndex(c); })
        .enabledWhen([&c, &limits] { return limits.filterIndex(c) != 0; })
        .edited(edited);
    binding.check(dutyCycleOn, c.dutyCycleOn).edited(edited);
    // The form's top widget carries the name its texts are translated under.
    const QString form = averaging->parentWidget()->objectName();
    contAvFields().bind(ContAvFields::Binder(binding, *this, [&c]() -> ContAvChoices& { return c; })
                            .limitsIn([&limits]() -> const ContAvLimits& { return limits; })
                            .labelledIn(form)
                            .rulesOf(this)
                            .afterEdit(edited)
                            .holdsSaidBy(sayer));
    binding.check(smoothing, c.smoothing).edited(edited);
    binding.check(manualAperture, c.manualAperture).edited(edited);
    QWidget* averagingPart = averaging;
    QWidget* otherPart = other;
    binding.check(showAveraging, c.averagingShown).follow([averagingPart, &c] {
        setFormPartVisible(averagingPart, c.averagingShown);
    });
    binding.check(showOther, c.otherShown).follow([otherPart, &c] { setFormPartVisible(otherPart, c.otherShown); });
}

double voltsAcross50Ohm(double watt)
{
    // From P = V²/R at 50 ohm: 0.02 W gives 1 V, and -0.02 W gives -1 V. The root is taken of the
    // magnitude, since a negative argument would yield NaN.
    const double v = std::sqrt(50.0 * std::fabs(watt));
    return watt < 0 ? -v : v;
}

// The caller owns the latch and passes the same one each time. For overload states 0, 1, 1, 0, 1
// the second and the fifth call are edges; an edge that comes while the sound still plays is
// latched without starting it again.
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
    // The frame must not have a layout yet, as Qt does not replace an existing one. The frame owns
    // the grid, and adding the readout makes it the frame's child.
    auto* grid = new QGridLayout(frame);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(readout, 0, 0);
}
