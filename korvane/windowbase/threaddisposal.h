#ifndef KVN_WINDOWBASE_THREADDISPOSAL_H
#define KVN_WINDOWBASE_THREADDISPOSAL_H

#include <QThread>

// For the GUI thread, once a worker thread was told to end: nothing more of
// it is received, and it is deleted once it has ended, without a wait (a
// slot of it already queued still finds it).
inline void deleteWhenFinished(QThread* thread)
{
    QObject::disconnect(thread, nullptr, nullptr, nullptr);
    // Once finished() has been sent, its queued slots come before this.
    if (thread->isFinished())
        thread->deleteLater();
    else
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
}

#endif
