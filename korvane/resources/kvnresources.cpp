#include "resources/kvnresources.h"

#include <QtGlobal>

// The resource sets live in a static library; only a reference from the
// code that uses them keeps the linker from dropping them.
void kvnInitResources()
{
    static const bool once = [] {
        Q_INIT_RESOURCE(stylesheet);
        Q_INIT_RESOURCE(appicon);
        Q_INIT_RESOURCE(windowicons);
        Q_INIT_RESOURCE(mainwindowicons);
        Q_INIT_RESOURCE(panelicons);
        Q_INIT_RESOURCE(usbtree);
        Q_INIT_RESOURCE(readouts);
        Q_INIT_RESOURCE(markericons);
        Q_INIT_RESOURCE(traceicons);
        Q_INIT_RESOURCE(contav);
        Q_INIT_RESOURCE(monitor);
        Q_INIT_RESOURCE(otatimeslot);
        Q_INIT_RESOURCE(sqm);
        Q_INIT_RESOURCE(multi);
        Q_INIT_RESOURCE(tracewindow);
        Q_INIT_RESOURCE(scripting);
        return true;
    }();
    Q_UNUSED(once);
}
