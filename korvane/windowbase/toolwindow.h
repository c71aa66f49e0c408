#ifndef KVN_WINDOWBASE_TOOLWINDOW_H
#define KVN_WINDOWBASE_TOOLWINDOW_H

#include "windowbase/basedlg.h"

// What tells one tool window from another where the skeleton is the same:
// its name and what it offers the main window.
struct ToolWindowProfile {
    // The translation context of the texts below: the window's class name.
    const char* context = nullptr;
    // getName(); shown as it stands where nameTranslated is false.
    const char* name = nullptr;
    bool nameTranslated = true;

    bool menuEntry = true;
    // Answers of a window that the main window never hosts, kept as they
    // were given.
    bool toolbarEntry = false;
    bool measurement = false;
    bool settingsPanel = false;
    bool dataSink = false;
    bool print = false;
    bool copyToClipboard = false;
    bool saveData = false;
    // The main window's start and stop pass the window by, without the
    // started and stopped signals a window gives otherwise.
    bool quietStartStop = false;
    // The form is made when the window is first shown or needs it
    // (BaseDlg::makeFormOnFirstShow): most of these windows are never opened.
    bool formOnFirstShow = false;
};

// The skeleton of a window that measures nothing of its own: the sensor
// list, the channel assignment, the sensor management windows and the data
// sinks. The main window never starts it and it has no worker to wait for;
// what it runs of its own (a transfer, an update) it runs from its own
// controls, and it is busy meanwhile.
class ToolWindow : public BaseDlg
{
    Q_OBJECT
public:
    ToolWindow(QWidget* parent, Qt::WindowFlags flags, const ToolWindowProfile& profile);

    bool isRunning() override { return busy; }
    bool canStart() override { return false; }
    QString getName() override;
    bool hasMenuEntry() override { return toolProfile.menuEntry; }
    bool hasSettingsPanel() override { return toolProfile.settingsPanel; }
    bool hasToolbarEntry() override { return toolProfile.toolbarEntry; }
    bool canSaveData() override { return toolProfile.saveData; }
    bool canPrint() override { return toolProfile.print; }
    bool canCopyToClipboard() override { return toolProfile.copyToClipboard; }
    bool isMeasurement() override { return toolProfile.measurement; }
    bool isDataSink() override { return toolProfile.dataSink; }

public slots:
    void start() override;
    void stop() override;
    void wait_for_stop_and_terminate(int) override {}

protected:
    // A text in the window's translation context.
    QString say(const char* sourceText) const;

    // A run of the window's own begins or ends (a run refused before it
    // began ends too: the main window gave it the activity). The one place
    // that pairs the state with what the main window is told: isRunning()
    // answers the new state before started() or stopped() go out, so the
    // main window's Start and Stop follow the window.
    void runBegins();
    void runEnds();

    // A run of the window's own is under way; changed through the two above.
    bool busy = false;

private:
    const ToolWindowProfile toolProfile;
};

#endif
