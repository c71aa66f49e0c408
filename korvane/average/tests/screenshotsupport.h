#ifndef KVN_AVERAGE_TESTS_SCREENSHOTSUPPORT_H
#define KVN_AVERAGE_TESTS_SCREENSHOTSUPPORT_H

// What the screenshots of the average-power windows share: the program's
// look while a picture is taken, and a window beside its settings page as
// the main window shows them.

#include "gallerysupport.h"
#include "sensortestsupport.h"

#include "foundation/applicationstylesheet.h"
#include "foundation/cappoptions.h"
#include "resources/kvnresources.h"
#include "windowbase/basedlg.h"

#include <QApplication>
#include <QWidget>

namespace averagetest {

// Default options, the resources and the program's style sheet while it
// lives.
class ProgramLook
{
public:
    ProgramLook()
    {
        sensortest::setArguments({});
        kvnInitResources();
        initStyleSheetResources();
        qApp->setStyleSheet(buildApplicationStyleSheet());
    }
    ~ProgramLook()
    {
        qApp->setStyleSheet(QString());
        CAppOptions::resetForTesting();
    }
    ProgramLook(const ProgramLook&) = delete;
    ProgramLook& operator=(const ProgramLook&) = delete;
};

// A frame with the window (made with the frame as parent) on the left and
// its settings page, 300 pixels wide in a scroll area, on the right.
template <class Window>
Window* besideSettingsPage(QWidget& frame)
{
    auto* window = new Window(&frame, Qt::WindowFlags());
    layOutBesideSettingsPanel(frame, window, window->getSettingsWidget());
    return window;
}

} // namespace averagetest

#endif
