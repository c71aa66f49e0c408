/*
 * Moves the receiver settings between the panel's widgets, the one record the panel was given, and
 * a group in a QSettings store. Two tables drive this: fields() ties each frequency edit to a
 * record member, and recordTable() joins those rows with the flag and the integer choices for
 * storage. A change of a control runs updateFromUI(), which rewrites the whole record and then
 * emits sqmSettingsChanged(). In the other direction readSettings() fills the record first and
 * updateUI() shows it, with the connections cut meanwhile so that showing a value never writes one
 * back.
 */
#include "sqm/dlgsqmsettings.h"

#include "foundation/fieldtable.h"
#include "foundation/settingstable.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("SQM");

using SqmFields = FieldTable<CSQMSettings, Ui_DlgSQMSettings>;

// The record's two frequencies; their fields hold only what they show.
const SqmFields& fields()
{
    using R = CSQMSettings;
    using U = Ui_DlgSQMSettings;
    using E = SqmFields::Entry;
    static const SqmFields t({E(FieldRow("Bandwidth", "sqm.val.bw", 1e7, 10, 120e6, 10, fieldformat::hertz(3)))
                                  .keptIn(&R::resolutionBandwidth)
                                  .shownBy(&U::le_bandwidth),
                              E(FieldRow("Reference frequency", "sqm.val.rclk", 1e7, 10e6, 120e6, 1e7,
                                         fieldformat::wholeHertz()))
                                  .keptIn(&R::referenceFrequency)
                                  .shownBy(&U::le_refinput)},
                             QStringLiteral("DlgSQMSettings"));
    return t;
}

// Built once, on first use. The two frequencies come in through fields(), so their keys, defaults
// and ranges stand in one place for both the widgets and the store.
const SettingsTable<CSQMSettings>& recordTable()
{
    using R = CSQMSettings;
    // Stored values out of range are kept; the device sends what it knows.
    static const SettingsTable<R> table = [] {
        SettingsTable<R> t;
        t.flag(QStringLiteral("sqm.state.track"), &R::frequencyTracking, false)
            .integer(QStringLiteral("sqm.val.filt"), &R::filterType, R::FilterFlat)
            .integer(QStringLiteral("sqm.val.att"), &R::attenuationMode, R::Attenuation0dB)
            .integer(QStringLiteral("sqm.val.rsrc"), &R::referenceClockSource, R::ClockInternal)
            .integer(QStringLiteral("sqm.val.avg"), &R::averagingType, R::AveragingPower);
        fields().addTo(t);
        return t;
    }();
    return table;
}

// The combo box's entry for a field value; a value outside the list
// leaves the box as it was.
void selectIfListed(QComboBox* box, int value)
{
    // Without this check an index such as 7 in a shorter list would clear the selection.
    if (value >= 0 && value < box->count())
        box->setCurrentIndex(value);
}

// The field takes the index only when it is one of the entries.
void takeIfListed(const QComboBox* box, qint32* field)
{
    // A box with nothing selected reports -1, which must not reach the record.
    const int index = box->currentIndex();
    if (index >= 0 && index < box->count())
        *field = index;
}

} // namespace

DlgSQMSettings::DlgSQMSettings(QWidget* parent, Qt::WindowFlags flags, CSQMSettings* settings)
    : QWidget(parent, flags)
    , sqmSettings(settings)
{
    setupUi(this);
    // The fields are set up before anything is connected, so no change made here can run
    // updateFromUI() over the record. The record itself is not shown yet; that takes updateUI() or
    // readSettings().
    for (const auto& e : fields())
        e.row.setUp(this->*e.field);
    connectControls(true);
}

void DlgSQMSettings::connectControls(bool on)
{
    if (!on) {
        // The null signal and slot drop whatever links this widget to the panel, so this branch
        // need not name the signals connected below.
        disconnect(le_bandwidth, nullptr, this, nullptr);
        disconnect(le_refinput, nullptr, this, nullptr);
        for (QComboBox* box : {cb_filter, cb_refinput, cb_attenuator, cb_avertype})
            disconnect(box, nullptr, this, nullptr);
        disconnect(cb_freqtracker, nullptr, this, nullptr);
        return;
    }
    connect(le_bandwidth, &QtNumericEdit::valueUpdated, this, &DlgSQMSettings::updateFromUI);
    connect(le_refinput, &QtNumericEdit::valueUpdated, this, &DlgSQMSettings::updateFromUI);
    for (QComboBox* box : {cb_filter, cb_refinput, cb_attenuator, cb_avertype})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DlgSQMSettings::updateFromUI);
    // clicked comes from the user only, while currentIndexChanged also follows a change made by
    // code.
    connect(cb_freqtracker, &QCheckBox::clicked, this, &DlgSQMSettings::updateFromUI);
}

void DlgSQMSettings::updateFromUI()
{
    if (!sqmSettings)
        return;
    CSQMSettings& r = *sqmSettings;
    // Each control is read, whichever one sent the signal, and the signal goes out last so that
    // listeners find a complete record.
    r.frequencyTracking = cb_freqtracker->isChecked();
    for (const auto& e : fields())
        e.value.real(r) = (this->*e.field)->doubleValue();
    takeIfListed(cb_filter, &r.filterType);
    takeIfListed(cb_attenuator, &r.attenuationMode);
    takeIfListed(cb_refinput, &r.referenceClockSource);
    takeIfListed(cb_avertype, &r.averagingType);
    emit sqmSettingsChanged();
}

void DlgSQMSettings::updateUI()
{
    if (!sqmSettings)
        return;
    const CSQMSettings& r = *sqmSettings;
    // The fields clamp for display only: the record keeps its values until
    // a control is changed.
    connectControls(false);
    // With the slots still connected, the first widget set here would copy the old contents of the
    // others into the record.
    cb_freqtracker->setChecked(r.frequencyTracking);
    for (const auto& e : fields())
        (this->*e.field)->setVal(e.value.get(r));
    selectIfListed(cb_filter, r.filterType);
    selectIfListed(cb_attenuator, r.attenuationMode);
    selectIfListed(cb_refinput, r.referenceClockSource);
    selectIfListed(cb_avertype, r.averagingType);
    connectControls(true);
}

void DlgSQMSettings::writeSettings(QSettings* s)
{
    if (!sqmSettings || !s)
        return;
    writeRecord(s, *sqmSettings);
}

void DlgSQMSettings::writeRecord(QSettings* s, const CSQMSettings& r)
{
    s->beginGroup(kGroup);
    recordTable().write(*s, r);
    s->endGroup();
}

void DlgSQMSettings::readSettings(QSettings* s)
{
    if (!sqmSettings || !s)
        return;
    readRecord(s, *sqmSettings);
    // No sqmSettingsChanged() comes from a read; whoever needs the new values pushed has to see to
    // that.
    updateUI();
}

void DlgSQMSettings::readRecord(QSettings* s, CSQMSettings& r)
{
    s->beginGroup(kGroup);
    recordTable().read(*s, r);
    s->endGroup();
}
