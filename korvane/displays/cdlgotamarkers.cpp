/*
 * Passes edits of the antenna-path form through a MarkerEditor and sends the resulting record, of
 * the type CDlgMarkers defines, through settingsChanged.
 */
#include "displays/cdlgotamarkers.h"

#include "displays/markereditor.h"

CDlgOTAMarkers::CDlgOTAMarkers(QWidget* parent)
    : QDialog(parent)
{
    MarkerEditor::prepareForms();
    setupUi(this);
    m_editor = std::make_unique<MarkerEditor>(static_cast<Ui_DlgOTAMarkers*>(this));
    m_editor->connectTo(this, pb_close);
    m_editor->createRecord();
    // The controls show the record from the start, not the form's texts.
    m_editor->show(nullptr);
}

CDlgOTAMarkers::~CDlgOTAMarkers() = default;

void CDlgOTAMarkers::showMarkerSettings(const CDlgMarkers::CMarkerSettings* settings) { m_editor->show(settings); }

const CDlgMarkers::CMarkerSettings& CDlgOTAMarkers::markerSettings() const { return m_editor->record(); }

void CDlgOTAMarkers::applySettings(double value)
{
    Q_UNUSED(value);
    // The argument plays no part, since the record comes from the editor. With no editor yet, or a
    // null record from it, nothing is sent.
    if (const CDlgMarkers::CMarkerSettings* record = m_editor ? m_editor->apply() : nullptr)
        emit settingsChanged(*record);
}

void CDlgOTAMarkers::applySettings(int value)
{
    Q_UNUSED(value);
    // Takes the path of the double overload; 0.0 only selects that overload and is never read.
    applySettings(0.0);
}

void CDlgOTAMarkers::applySettingsRelMode(int value)
{
    Q_UNUSED(value);
    if (const CDlgMarkers::CMarkerSettings* record = m_editor ? m_editor->applyModes() : nullptr)
        emit settingsChanged(*record);
}
