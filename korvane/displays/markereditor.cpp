/*
 * Carries marker settings between a form's controls and a record the editor owns. apply and
 * applyModes read controls into the record and then call show, so the form is redrawn from what
 * was stored. One field serves both time and level, and the mode in the record, not the mode box,
 * says which it holds; that is why a mode change has its own path. createRecord has to come first:
 * until then show, apply and applyModes do nothing.
 */
#include "displays/markereditor.h"

#include "resources/kvnresources.h"

namespace {

bool isSearchMode(qint32 mode) { return mode >= 1 && mode <= 4; }

// Relation boxes list "to Reference" and the other three delta markers, so
// the combo index skips the marker's own number (n = 1..4).
int relationToIndex(qint32 relation, int n) { return relation >= n ? relation - 1 : relation; }
// Undoes relationToIndex: for n = 2 the box lists relations 0, 1, 3 and 4, so index 2 gives 3, and
// relation 3 gives index 2 again.
qint32 indexToRelation(int index, int n) { return index >= n ? index + 1 : index; }

// The field set up from the number's entry, showing the record's value; a
// field that takes a new unit starts at the fine step, one that keeps it
// at its row's.
template <class Form>
void showField(QtNumericEdit* field, const FieldEntry<MarkerEditor::Markers, Form>& e,
               const MarkerEditor::Markers& record, int channel, double fineStep)
{
    // The unit is taken before setUp, which may replace it, so the comparison below can tell
    // whether the field has changed quantity.
    const QString unit = field->unit();
    e.row.setUp(field, channel);
    field->setVal(e.value.get(record, channel));
    if (field->unit() != unit)
        field->setStep(fineStep);
}

// The fine step of a time field.
constexpr double kFineTimeStep = 1e-6;

} // namespace

const FieldTable<MarkerEditor::Markers, MarkerEditor::Reference>& MarkerEditor::referenceFields()
{
    using E = FieldTable<Markers, Reference>::Entry;
    static const FieldTable<Markers, Reference> t(
        {E(FieldRow("Reference time", "tm.val.rtim", 0, -0.1, 0.1, 1, fieldformat::seconds(3)))
             .keptIn(&Markers::refTime)
             .shownBy(&Reference::time)},
        QStringLiteral("QObject"));
    return t;
}

const FieldTable<MarkerEditor::Markers, MarkerEditor::Delta>& MarkerEditor::deltaFields()
{
    // The value field shows the time in fixed time mode, the level in a search.
    using E = FieldTable<Markers, Delta>::Entry;
    // Channels run from 1 while the keys count from 0, hence keysFrom(0) on each row; setControls
    // passes i + 1 as the channel.
    static const FieldTable<Markers, Delta> t(
        {
            E(FieldRow("Delta %1 time", "tm.val.dtim%1", 0, -0.1, 0.1, 1, fieldformat::seconds(3)).keysFrom(0))
                .keptIn(&Markers::deltaTime)
                .shownBy(&Delta::value),
            E(FieldRow("Delta %1 level", "tm.val.dlev%1", 0, -40, 40, 1, fieldformat::decibel(2)).keysFrom(0))
                .keptIn(&Markers::deltaLevel)
                .shownBy(&Delta::value),
            E(FieldRow("Delta %1 exclude time", "tm.val.dexcl%1", 0, -0.1, 0.1, 1, fieldformat::seconds(3))
                  .keysFrom(0))
                .keptIn(&Markers::deltaExcludeTime)
                .shownBy(&Delta::exclude),
        },
        QStringLiteral("QObject"));
    return t;
}

MarkerEditor::~MarkerEditor() = default;

void MarkerEditor::prepareForms()
{
    // The static makes the registration run once, on the first call.
    static const int id = qRegisterMetaType<CDlgMarkers::CMarkerSettings>("CDlgMarkers::CMarkerSettings");
    Q_UNUSED(id);
    kvnInitResources();
}

void MarkerEditor::createRecord() { m_record = std::make_unique<CDlgMarkers::CMarkerSettings>(); }

const CDlgMarkers::CMarkerSettings& MarkerEditor::record() const
{
    // Before createRecord callers still get a valid reference, to a shared default record.
    static const CDlgMarkers::CMarkerSettings none;
    return m_record ? *m_record : none;
}

// A null argument only redraws the form from the record as it stands, which is how apply and
// applyModes refresh it.
void MarkerEditor::show(const CDlgMarkers::CMarkerSettings* settings)
{
    if (!m_record)
        return;
    if (settings)
        *m_record = *settings;
    // Setting the controls emits the change signals that connectTo wires to the dialog. While the
    // flag is up, apply and applyModes return null, so a half-set form is not read back over the
    // record.
    m_updating = true;
    setControls();
    m_updating = false;
}

const CDlgMarkers::CMarkerSettings* MarkerEditor::apply()
{
    if (!m_record || m_updating)
        return nullptr;
    readControls();
    show(nullptr);
    // The editor keeps ownership; the pointer holds until createRecord runs again or the editor is
    // destroyed.
    return m_record.get();
}

// Only the modes are read, because the value fields still show the quantity of the old mode. Going
// from 0 to 2, a field holds seconds, and reading it under the new mode would store them as a
// level; show then puts the stored level in its place.
const CDlgMarkers::CMarkerSettings* MarkerEditor::applyModes()
{
    if (!m_record || m_updating)
        return nullptr;
    for (int i = 0; i < 4; ++i)
        m_record->deltaMode[i] = m_delta[i].mode->currentIndex();
    show(nullptr);
    return m_record.get();
}

void MarkerEditor::readControls()
{
    CDlgMarkers::CMarkerSettings& s = *m_record;
    s.refEnabled = m_refEnabled->isChecked();
    s.refAutoPeak = m_refMode->currentIndex() != 0;
    s.refTrace = m_refTrace->currentIndex();
    for (int i = 0; i < 4; ++i)
        s.deltaEnabled[i] = m_delta[i].enabled->isChecked();
    for (int i = 0; i < 4; ++i)
        s.deltaTrace[i] = m_delta[i].trace->currentIndex();
    for (int i = 0; i < 4; ++i)
        s.deltaRelation[i] = indexToRelation(m_delta[i].relation->currentIndex(), i + 1);
    s.refTime = m_refTime->doubleValue();
    // The mode in the record says what the value field holds; the mode box
    // is read only by applyModes.
    for (int i = 0; i < 4; ++i) {
        // With a mode outside 0 to 4 the stored time, level and excluded time stay as they are.
        if (s.deltaMode[i] == 0) {
            s.deltaTime[i] = m_delta[i].value->doubleValue();
        } else if (isSearchMode(s.deltaMode[i])) {
            s.deltaLevel[i] = m_delta[i].value->doubleValue();
            s.deltaExcludeTime[i] = m_delta[i].exclude->doubleValue();
        }
    }
}

void MarkerEditor::setControls()
{
    const CDlgMarkers::CMarkerSettings& s = *m_record;
    m_refEnabled->setChecked(s.refEnabled);
    m_refMode->setCurrentIndex(s.refAutoPeak ? 1 : 0);
    // An index outside the box leaves it without a selection.
    m_refTrace->setCurrentIndex(s.refTrace);
    m_refMode->setEnabled(s.refEnabled);
    m_refTrace->setEnabled(s.refEnabled);

    for (int i = 0; i < 4; ++i) {
        const Delta& d = m_delta[i];
        d.enabled->setChecked(s.deltaEnabled[i]);
        d.relation->setCurrentIndex(relationToIndex(s.deltaRelation[i], i + 1));
        d.trace->setCurrentIndex(s.deltaTrace[i]);
        d.mode->setCurrentIndex(s.deltaMode[i]);
        d.relation->setEnabled(s.deltaEnabled[i]);
        d.trace->setEnabled(s.deltaEnabled[i]);
        d.mode->setEnabled(s.deltaEnabled[i]);
    }

    // Five fields read "Time": each names its marker.
    showField(m_refTime, referenceFields().of(&Markers::refTime), s, 0, kFineTimeStep);
    m_refTime->setEnabled(s.refEnabled && !s.refAutoPeak);

    const FieldTable<Markers, Delta>& deltas = deltaFields();
    for (int i = 0; i < 4; ++i) {
        const Delta& d = m_delta[i];
        const qint32 mode = s.deltaMode[i];
        const int n = i + 1;
        if (mode == 0) {
            const auto& time = deltas.of(&Markers::deltaTime);
            showField(d.value, time, s, n, kFineTimeStep);
            d.valueLabel->setText(QObject::tr("Time"));
        } else if (isSearchMode(mode)) {
            const auto& level = deltas.of(&Markers::deltaLevel);
            // Passing the row's own step means that a change from seconds to decibels does not
            // bring in the fine time step.
            showField(d.value, level, s, n, level.row.stepDef);
            d.valueLabel->setText(QObject::tr("Level"));
        }
        // An unknown mode leaves the value field with its former set-up and label, but disabled.
        const bool known = mode == 0 || isSearchMode(mode);
        d.value->setEnabled(s.deltaEnabled[i] && known);
        d.valueLabel->setEnabled(s.deltaEnabled[i] && known);
        const auto& exclude = deltas.of(&Markers::deltaExcludeTime);
        // Set up in every mode, so the stored time stays visible; readControls takes it back only
        // in a search.
        showField(d.exclude, exclude, s, n, exclude.row.stepDef);
        d.exclude->setEnabled(s.deltaEnabled[i] && isSearchMode(mode));
        d.excludeLabel->setEnabled(s.deltaEnabled[i] && isSearchMode(mode));
    }
}
