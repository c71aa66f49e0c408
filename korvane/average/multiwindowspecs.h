#ifndef KVN_AVERAGE_MULTIWINDOWSPECS_H
#define KVN_AVERAGE_MULTIWINDOWSPECS_H

#include "average/multichanneldlg.h"

// The data of the multi-channel window and of the OTA multi-channel window.
MultiChannelDlg::Spec multiWindowSpec();
MultiChannelDlg::Spec otaMultiWindowSpec();

#endif
