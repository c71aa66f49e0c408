#ifndef KVN_MAINWINDOW_ABOUTBOX_H
#define KVN_MAINWINDOW_ABOUTBOX_H

#include <QString>

class QWidget;

// What the about box reports of the running program and the layers below it.
struct AboutInfo {
    QString driverVersion;     // legacy driver, "major.minor"
    QString driverRevision;    // revision text of our driver layer
    QString qtVersion;         // Qt at run time
    QString visaFileVersion;   // version record of the loaded VISA library file
    QString visaCompany;
    QString settingsFile;      // full name of the settings file
    bool build64Bit = false;   // this build's pointer width
};

// Asks the driver layer, loads the VISA library when it is not loaded yet
// and looks up the settings file's name.
AboutInfo collectAboutInfo();

// The box's rich text: the heading block and the table of versions.
QString aboutText(const AboutInfo& info);

// Shows the about box (through the prompter) until it is closed.
void showAboutBox(QWidget* parent);

#endif
