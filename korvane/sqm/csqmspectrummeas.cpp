#include "sqm/csqmspectrummeas.h"

CSQMSpectrumMeas::CSQMSpectrumMeas(QObject* parent, CDeviceVisa* device)
    : CSQMCaptureMeas(parent, device)
{
}

CSQMSpectrumMeas::~CSQMSpectrumMeas()
{
    stopAndWait();
}

QString CSQMSpectrumMeas::configureTraceText() const
{
    return QStringLiteral("Configuring SQM signal check...");
}

CMeasThread::Outcome CSQMSpectrumMeas::handleCode(int code)
{
    switch (code) {
    case 2:
    case 5:
        reportAndContinue();
        return Outcome::Continue;
    case 6:
        // Interrupted by a request, as 4.
        return Outcome::Continue;
    default:
        // 3 included: a capture that never completes ends the check.
        return Outcome::Failed;
    }
}
