/*
 * Answers the hooks of CMeasThread with empty texts, a configureSensor() that succeeds and a
 * discardResults() that does nothing, so a derived worker overrides run() and, where it queues
 * results, discardResults() too.
 */
#ifndef KVN_WINDOWBASE_TESTS_STUBWORKER_H
#define KVN_WINDOWBASE_TESTS_STUBWORKER_H

#include "measworker/measthread.h"

// A worker without a sensor: a test gives its run() alone.
class StubWorker : public CMeasThread
{
public:
    explicit StubWorker(QObject* parent)
        : CMeasThread(parent, nullptr)
    {
    }

protected:
    QString startTraceText() const override { return QString(); }
    QString configureTraceText() const override { return QString(); }
    QString timeoutText() const override { return QString(); }
    void discardResults() override {}
    bool configureSensor() override { return true; }
    Outcome measureOnce(CPrecisionTimer&) override { return Outcome::Stop; }
};

#endif
