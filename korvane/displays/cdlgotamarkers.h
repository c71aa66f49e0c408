#ifndef KVN_DISPLAYS_CDLGOTAMARKERS_H
#define KVN_DISPLAYS_CDLGOTAMARKERS_H

#include "displays/cdlgmarkers.h"
#include "ui_dlgotamarkers.h"

#include <QDialog>

#include <memory>

class MarkerEditor;

// The marker dialog of a three-antenna trace view: CDlgMarkers with the
// antenna paths 1 to 3 as its traces. It edits the same record in the same
// way.
class CDlgOTAMarkers : public QDialog, public Ui_DlgOTAMarkers
{
    Q_OBJECT
public:
    explicit CDlgOTAMarkers(QWidget* parent = nullptr);
    ~CDlgOTAMarkers() override;

    void showMarkerSettings(const CDlgMarkers::CMarkerSettings* settings);
    const CDlgMarkers::CMarkerSettings& markerSettings() const;

signals:
    void settingsChanged(CDlgMarkers::CMarkerSettings cMarker);

public slots:
    void applySettings(double value);
    void applySettings(int value);
    void applySettingsRelMode(int value);

private:
    std::unique_ptr<MarkerEditor> m_editor;
};

#endif
