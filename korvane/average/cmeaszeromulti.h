#ifndef KVN_AVERAGE_CMEASZEROMULTI_H
#define KVN_AVERAGE_CMEASZEROMULTI_H

#include "average/measdevicesthread.h"

#include <QString>
#include <QVector>

#include <atomic>

// Zeroing of the selected channels of a multi-channel window, one object
// per request: connect the selected sensors, start zeroing on each, then
// poll every 100 ms with a status text of one character per channel ("1"
// still zeroing, "0" not selected or done, "E" its completion query failed)
// until all are done or 20 s have passed. A sensor is closed as soon as it
// is done.
//
// The run ends once: with meas_ok when every selected channel finished, or
// with meas_error on a failure that ends it (a sensor that cannot be opened
// or started, the time-out, or channels whose completion query failed,
// named in the text). A failed completion query also reports meas_error at
// once without ending the run. A stop request (the window going away) ends
// the run at the next poll. succeeded() tells the outcome after finished().
class CMeasZeroMulti : public CMeasDevicesThread
{
    Q_OBJECT
public:
    static constexpr unsigned long kPollMs = 100;
    static constexpr double kTimeoutMs = 20000;

    CMeasZeroMulti(QObject* parent, const QVector<CDeviceVisa*>& devices, QVector<bool> selected);
    ~CMeasZeroMulti() override;

    const QVector<bool>& selection() const { return m_selected; }
    bool succeeded() const { return m_succeeded.load(); }

signals:
    void meas_ok();
    void meas_update_state(QString sRunState);

protected:
    void run() override;

private:
    void traceContext(CDeviceVisa* device);
    void closeSelected();

    const QVector<bool> m_selected;
    std::atomic<bool> m_succeeded{false};
};

// Both multi-channel windows zero their sensors the same way.
using CMeasZeroOTAMulti = CMeasZeroMulti;

#endif
