#include "displays/markereditor.h"

#include "resources/kvnresources.h"

namespace {

bool isSearchMode(qint32 mode) { return mode >= 1 && mode <= 4; }

// Relation boxes list "to Reference" and the other three delta markers, so
// the combo index skips the marker's own number (n = 1..4).
int relationToIndex(qint32 relation, int n) { return relation >= n ? relation - 1 : relation; }
qint32 indexToRelation(int index, int n) { return index >= n ? index + 1 : index; }

// Sets a field up by its kind; a set-up that changes the unit gets the
// fine step, one that keeps it the step the set-up gives.
template <typename Setup>
void setUpField(QtNumericEdit* field, double fineStep, Setup setup)
{
    const QString unit = field->unit();
    setup();
    if (field->unit() != unit)
        field->setStep(fineStep);
}

} // namespace

MarkerEditor::~MarkerEditor() = default;

void MarkerEditor::prepareForms()
{
    static const int id = qRegisterMetaType<CDlgMarkers::CMarkerSettings>("CDlgMarkers::CMarkerSettings");
    Q_UNUSED(id);
    kvnInitResources();
}

void MarkerEditor::createRecord() { m_record = std::make_unique<CDlgMarkers::CMarkerSettings>(); }

const CDlgMarkers::CMarkerSettings& MarkerEditor::record() const
{
    static const CDlgMarkers::CMarkerSettings none;
    return m_record ? *m_record : none;
}

void MarkerEditor::show(const CDlgMarkers::CMarkerSettings* settings)
{
    if (!m_record)
        return;
    if (settings)
        *m_record = *settings;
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
    return m_record.get();
}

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

    setUpField(m_refTime, 1e-6, [&] { m_refTime->setupSeconds(-0.1, 0.1, s.refTime, 3); });
    m_refTime->setEnabled(s.refEnabled && !s.refAutoPeak);
    // Five fields read "Time": each names its marker.
    m_refTime->setAccessibleName(QObject::tr("Reference time"));

    for (int i = 0; i < 4; ++i) {
        const Delta& d = m_delta[i];
        const qint32 mode = s.deltaMode[i];
        if (mode == 0) {
            setUpField(d.value, 1e-6, [&] { d.value->setupSeconds(-0.1, 0.1, s.deltaTime[i], 3); });
            d.valueLabel->setText(QObject::tr("Time"));
            d.value->setAccessibleName(QObject::tr("Delta %1 time").arg(i + 1));
        } else if (isSearchMode(mode)) {
            setUpField(d.value, 1, [&] { d.value->setupDecibel(-40, 40, s.deltaLevel[i], 2); });
            d.valueLabel->setText(QObject::tr("Level"));
            d.value->setAccessibleName(QObject::tr("Delta %1 level").arg(i + 1));
        }
        const bool known = mode == 0 || isSearchMode(mode);
        d.value->setEnabled(s.deltaEnabled[i] && known);
        d.valueLabel->setEnabled(s.deltaEnabled[i] && known);
        d.exclude->setupSeconds(-0.1, 0.1, s.deltaExcludeTime[i], 3);
        d.exclude->setAccessibleName(QObject::tr("Delta %1 exclude time").arg(i + 1));
        d.exclude->setEnabled(s.deltaEnabled[i] && isSearchMode(mode));
        d.excludeLabel->setEnabled(s.deltaEnabled[i] && isSearchMode(mode));
    }
}
