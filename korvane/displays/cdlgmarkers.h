#ifndef KVN_DISPLAYS_CDLGMARKERS_H
#define KVN_DISPLAYS_CDLGMARKERS_H

#include "ui_dlgmarkers.h"

#include <QDialog>
#include <QMetaType>

#include <memory>

class MarkerEditor;

// The modeless "Marker Configuration" dialog of a trace view: the reference
// marker and four delta markers. The dialog edits its own copy of the marker
// record and sends the whole record after every edit; the trace view pushes
// its record back with showMarkerSettings, which sets the controls without
// sending anything.
class CDlgMarkers : public QDialog, public Ui_DlgMarkers
{
    Q_OBJECT
public:
    // Settings chosen in a dialog and the results the trace view finds, as
    // one plain record that travels by value. Arrays: element 0 is delta
    // marker 1. Zero (all markers off, Fixed Time, related to the
    // reference) when constructed.
    struct CMarkerSettings {
        bool refEnabled = false;
        qint32 refTrace = 0;
        double refTime = 0;
        bool refAutoPeak = false;
        double refFoundTime = 0;
        double refFoundLevel = 0;
        bool refFound = false;
        bool deltaEnabled[4] = {};
        qint32 deltaTrace[4] = {};
        double deltaTime[4] = {};
        double deltaLevel[4] = {};
        // 0 the reference marker, 1..4 delta marker 1..4.
        qint32 deltaRelation[4] = {};
        // 0 Fixed Time, 1/2 level search earlier/later, 3/4 next peak
        // earlier/later.
        qint32 deltaMode[4] = {};
        double deltaFoundTime[4] = {};
        double deltaFoundLevel[4] = {};
        bool deltaFound[4] = {};
        double deltaExcludeTime[4] = {};
    };

    explicit CDlgMarkers(QWidget* parent = nullptr);
    ~CDlgMarkers() override;

    // Copies the record (when not null) and sets the controls from it;
    // emits nothing.
    void showMarkerSettings(const CMarkerSettings* settings);
    // The dialog's own record.
    const CMarkerSettings& markerSettings() const;

signals:
    void settingsChanged(CDlgMarkers::CMarkerSettings tMarker);

public slots:
    void applySettings(double value);
    void applySettings(int value);
    void applySettingsRelMode(int value);

private:
    std::unique_ptr<MarkerEditor> m_editor;
};

Q_DECLARE_METATYPE(CDlgMarkers::CMarkerSettings)

#endif
