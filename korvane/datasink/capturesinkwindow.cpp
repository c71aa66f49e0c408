/*
 * The end of a measurement takes the same path as gui_stop.
 */
#include "datasink/capturesinkwindow.h"

void CaptureSinkWindow::all_stopped()
{
    gui_stop();
}
