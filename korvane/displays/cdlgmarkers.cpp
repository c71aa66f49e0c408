/*
 * Joins the marker form to a MarkerEditor that holds the record: edits reach the apply slots, and
 * the record the editor returns goes out through settingsChanged. The constructor sets up the form
 * before building the editor on it.
 */
#include "displays/cdlgmarkers.h"

#include "displays/markereditor.h"

CDlgMarkers::CDlgMarkers(QWidget* parent)
    : QDialog(parent)
{
    MarkerEditor::prepareForms();
    setupUi(this);
    m_editor = std::make_unique<MarkerEditor>(static_cast<Ui_DlgMarkers*>(this));
    m_editor->connectTo(this, pb_close);
    m_editor->createRecord();
    // The controls show the record from the start, not the form's texts.
    m_editor->show(nullptr);
}

// Defined here because unique_ptr needs the complete MarkerEditor type to delete it, and the
// header only forward declares it.
CDlgMarkers::~CDlgMarkers() = default;

void CDlgMarkers::showMarkerSettings(const CMarkerSettings* settings) { m_editor->show(settings); }

const CDlgMarkers::CMarkerSettings& CDlgMarkers::markerSettings() const { return m_editor->record(); }

void CDlgMarkers::applySettings(double value)
{
    Q_UNUSED(value);
    if (const CMarkerSettings* record = m_editor ? m_editor->apply() : nullptr)
        emit settingsChanged(*record);
}

void CDlgMarkers::applySettings(int value)
{
    Q_UNUSED(value);
    applySettings(0.0);
}

void CDlgMarkers::applySettingsRelMode(int value)
{
    Q_UNUSED(value);
    if (const CMarkerSettings* record = m_editor ? m_editor->applyModes() : nullptr)
        emit settingsChanged(*record);
}
