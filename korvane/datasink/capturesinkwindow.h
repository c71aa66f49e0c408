#ifndef KVN_DATASINK_CAPTURESINKWINDOW_H
#define KVN_DATASINK_CAPTURESINKWINDOW_H

#include "datasink/datasinkwindow.h"

// A data sink that takes values from its start button until its stop
// button or the end of the running measurement: the data logger and the
// windows that show values (SinkDisplayDlg).
class CaptureSinkWindow : public DataSinkWindow
{
    Q_OBJECT
public:
    // Whether the window takes values (isRunning answers the main window,
    // for which a sink never runs).
    bool isCapturing() const { return running; }

signals:
    // The data logger's recording began or ended; the main window wires
    // them by signature.
    void log_started();
    void log_stopped();

public slots:
    virtual void gui_start() = 0;
    virtual void gui_stop() = 0;
    // The end of the running measurement ends the capture.
    void all_stopped() override;

protected:
    using DataSinkWindow::DataSinkWindow;

    bool running = false;
};

#endif
