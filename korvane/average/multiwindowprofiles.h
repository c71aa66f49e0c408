#ifndef KVN_AVERAGE_MULTIWINDOWPROFILES_H
#define KVN_AVERAGE_MULTIWINDOWPROFILES_H

#include "average/multichanneldlg.h"

// The data of the multi-channel window and of the OTA multi-channel window.
MultiChannelDlg::Profile multiWindowProfile();
MultiChannelDlg::Profile otaMultiWindowProfile();

#endif
