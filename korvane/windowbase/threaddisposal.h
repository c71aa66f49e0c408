#ifndef KVN_WINDOWBASE_THREADDISPOSAL_H
#define KVN_WINDOWBASE_THREADDISPOSAL_H

#include <QThread>

// For the GUI thread, once a worker thread was told to end: nothing more of
// it is received, and it is deleted once it has ended, without a wait (a
// slot of it already queued still finds it).
inline void deleteWhenFinished(QThread* thread)
{
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    // Connected before the look at its state: a thread that ends between
    // the two still meets the connection. Looked at first, its finished()
    // could fall between them, and nothing would ever delete it. A second
    // deleteLater is harmless.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished())
        thread->deleteLater();
}

#endif
