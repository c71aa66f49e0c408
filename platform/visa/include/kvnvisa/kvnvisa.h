#ifndef KVNVISA_KVNVISA_H
#define KVNVISA_KVNVISA_H

/* Our own declarations of the few VISA C functions, types and constants the
 * program calls. Shared by the run-time loaded stand-in library and by the
 * program's wrapper, so both agree on every width. Values follow the published
 * IVI VISA numbering, so a conforming library can be loaded instead. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ViStatus;
typedef uint32_t ViUInt32;
typedef int32_t ViInt32;
typedef uint16_t ViUInt16;
typedef uint8_t ViUInt8;
typedef uint16_t ViBoolean;
typedef char ViChar;
typedef ViUInt32 ViObject;
typedef ViObject ViSession;
typedef ViObject ViFindList;
typedef ViUInt32 ViAttr;
typedef ViUInt32 ViAccessMode;
typedef ViUInt32 ViJobId;
/* Wide enough for any attribute value on this platform. */
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef uint64_t ViAttrState;
#else
typedef uint32_t ViAttrState;
#endif

#define VI_NULL 0
#define VI_TRUE 1
#define VI_FALSE 0
#define VI_FIND_BUFLEN 256

/* Completion and warning codes. */
#define VI_SUCCESS ((ViStatus)0)
#define VI_SUCCESS_TERM_CHAR ((ViStatus)0x3FFF0005)
#define VI_SUCCESS_MAX_CNT ((ViStatus)0x3FFF0006)
#define VI_WARN_UNKNOWN_STATUS ((ViStatus)0x3FFF0085)

/* Error codes. */
#define VI_ERROR_SYSTEM_ERROR ((ViStatus)0xBFFF0000)
#define VI_ERROR_INV_OBJECT ((ViStatus)0xBFFF000E)
#define VI_ERROR_RSRC_LOCKED ((ViStatus)0xBFFF000F)
#define VI_ERROR_INV_EXPR ((ViStatus)0xBFFF0010)
#define VI_ERROR_RSRC_NFOUND ((ViStatus)0xBFFF0011)
#define VI_ERROR_INV_RSRC_NAME ((ViStatus)0xBFFF0012)
#define VI_ERROR_TMO ((ViStatus)0xBFFF0015)
#define VI_ERROR_NSUP_ATTR ((ViStatus)0xBFFF001D)
#define VI_ERROR_NSUP_ATTR_STATE ((ViStatus)0xBFFF001E)
#define VI_ERROR_ATTR_READONLY ((ViStatus)0xBFFF001F)
#define VI_ERROR_ABORT ((ViStatus)0xBFFF0030)
#define VI_ERROR_IO ((ViStatus)0xBFFF003E)
#define VI_ERROR_INV_MASK ((ViStatus)0xBFFF0065)
#define VI_ERROR_NSUP_OPER ((ViStatus)0xBFFF0067)
#define VI_ERROR_INV_MODE ((ViStatus)0xBFFF0091)
#define VI_ERROR_CONN_LOST ((ViStatus)0xBFFF00A6)
#define VI_ERROR_NPERMISSION ((ViStatus)0xBFFF00A9)

/* Attributes with the width of their values:
 * TMO_VALUE ViUInt32; TERMCHAR ViUInt8; TERMCHAR_EN, SEND_END_EN ViBoolean;
 * RD/WR_BUF_OPER_MODE and INTF_TYPE ViUInt16. */
#define VI_ATTR_SEND_END_EN ((ViAttr)0x3FFF0016)
#define VI_ATTR_TERMCHAR ((ViAttr)0x3FFF0018)
#define VI_ATTR_TMO_VALUE ((ViAttr)0x3FFF001A)
#define VI_ATTR_RD_BUF_OPER_MODE ((ViAttr)0x3FFF002A)
#define VI_ATTR_WR_BUF_OPER_MODE ((ViAttr)0x3FFF002D)
#define VI_ATTR_TERMCHAR_EN ((ViAttr)0x3FFF0038)
#define VI_ATTR_INTF_TYPE ((ViAttr)0x3FFF0171)

#define VI_FLUSH_ON_ACCESS 1
#define VI_READ_BUF 1
#define VI_WRITE_BUF 2
#define VI_IO_IN_BUF 16
#define VI_IO_OUT_BUF 32
#define VI_GPIB_REN_DEASSERT_GTL 2

#define VI_INTF_GPIB 1
#define VI_INTF_VXI 2
#define VI_INTF_GPIB_VXI 3
#define VI_INTF_ASRL 4
#define VI_INTF_PXI 5
#define VI_INTF_TCPIP 6
#define VI_INTF_USB 7

/* The functions, by their published names. viTerminate with a null job
 * ends every call in progress on the session; it is looked up optionally. */
typedef ViStatus (*ViOpenDefaultRMFn)(ViSession* rm);
typedef ViStatus (*ViStatusDescFn)(ViObject vi, ViStatus status, ViChar* desc);
typedef ViStatus (*ViFindRsrcFn)(ViSession rm, const ViChar* expr, ViFindList* list, ViUInt32* count, ViChar* desc);
typedef ViStatus (*ViFindNextFn)(ViFindList list, ViChar* desc);
typedef ViStatus (*ViOpenFn)(ViSession rm, const ViChar* name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
typedef ViStatus (*ViCloseFn)(ViObject vi);
typedef ViStatus (*ViReadFn)(ViSession vi, unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
typedef ViStatus (*ViWriteFn)(ViSession vi, const unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
typedef ViStatus (*ViClearFn)(ViSession vi);
typedef ViStatus (*ViGpibControlRENFn)(ViSession vi, ViUInt16 mode);
typedef ViStatus (*ViGetAttributeFn)(ViObject vi, ViAttr attr, void* value);
typedef ViStatus (*ViSetAttributeFn)(ViObject vi, ViAttr attr, ViAttrState value);
typedef ViStatus (*ViSetBufFn)(ViSession vi, ViUInt16 mask, ViUInt32 size);
typedef ViStatus (*ViTerminateFn)(ViObject vi, ViUInt16 degree, ViJobId jobId);

#ifdef __cplusplus
}
#endif

#endif
