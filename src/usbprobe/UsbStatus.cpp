/*
 * Turns a status code into its symbolic name by binary search in a constant table. The lookup
 * changes nothing, so any thread may call it. The table has to stay in ascending code order: an
 * entry added out of place can make the search miss it or its neighbours, which would then read as
 * unknown.
 */
#include "usbprobe/UsbStatus.h"

#include <algorithm>
#include <iterator>

namespace lumavue {

namespace {

struct StatusName {
    UsbStatus code;
    // Points to a string literal, so a returned name stays valid for the whole run and must not be
    // freed.
    const char *name;
};

// Sorted by code for the binary search below.
constexpr StatusName kStatusNames[] = {
    {0x00000000, "kIOReturnSuccess"},
    {0xE00002BC, "kIOReturnError"},
    {0xE00002BD, "kIOReturnNoMemory"},
    {0xE00002BE, "kIOReturnNoResources"},
    {0xE00002BF, "kIOReturnIPCError"},
    {0xE00002C0, "kIOReturnNoDevice"},
    {0xE00002C2, "kIOReturnBadArgument"},
    {0xE00002C5, "kIOReturnExclusiveAccess"},
    {0xE00002C7, "kIOReturnUnsupported"},
    {0xE00002C9, "kIOReturnInternalError"},
    {0xE00002D5, "kIOReturnBusy"},
    {0xE00002D6, "kIOReturnTimeout"},
    {0xE00002D7, "kIOReturnOffline"},
    {0xE00002D8, "kIOReturnNotReady"},
    {0xE00002E7, "kIOReturnUnderrun"},
    {0xE00002E8, "kIOReturnOverrun"},
    {0xE00002EB, "kIOReturnAborted"},
    {0xE00002EC, "kIOReturnNoBandwidth"},
    {0xE00002ED, "kIOReturnNotResponding"},
    {0xE00002EE, "kIOReturnIsoTooOld"},
    {0xE00002EF, "kIOReturnIsoTooNew"},
    {0xE0004001, "kIOUSBCRCErr"},
    {0xE0004002, "kIOUSBBitstufErr"},
    {0xE0004003, "kIOUSBDataToggleErr"},
    {0xE0004006, "kIOUSBPIDCheckErr"},
    {0xE0004007, "kIOUSBWrongPIDErr"},
    {0xE000400A, "kIOUSBReserved1Err"},
    {0xE000400B, "kIOUSBReserved2Err"},
    {0xE000400C, "kIOUSBBufferOverrunErr"},
    {0xE000400D, "kIOUSBBufferUnderrunErr"},
    {0xE000400E, "kIOUSBNotSent1Err"},
    {0xE000400F, "kIOUSBNotSent2Err"},
    {0xE0004010, "kIOUSBLinkErr"},
    {0xE000404A, "kIOUSBSyncRequestOnWLThread"},
    {0xE000404B, "kIOUSBHighSpeedSplitError"},
    {0xE000404C, "kIOUSBLowLatencyFrameListNotPreviouslyAllocated"},
    {0xE000404D, "kIOUSBLowLatencyBufferNotPreviouslyAllocated"},
    {0xE000404F, "kIOUSBPipeStalled"},
    {0xE0004050, "kIOUSBTransactionReturned"},
    {0xE0004051, "kIOUSBTransactionTimeout"},
    {0xE0004056, "kIOUSBConfigNotFound"},
    {0xE0004057, "kIOUSBEndpointNotFound"},
    {0xE000405D, "kIOUSBNotEnoughPowerErr"},
    {0xE000405E, "kIOUSBNotEnoughPipesErr"},
    {0xE000405F, "kIOUSBNoAsyncPortErr"},
    {0xE0004060, "kIOUSBTooManyPipesErr"},
    {0xE0004061, "kIOUSBUnknownPipeErr"},
};

} // namespace

const char *ioReturnName(UsbStatus status)
{
    // Finds the first entry whose code is not below `status`. That is a match only if the codes
    // are equal: 0xE00002C1 has no entry and stops at 0xE00002C2, so it gives "Unknown". A code
    // above 0xE0004061 runs to the end of the table, which must be ruled out before the entry is
    // read.
    const auto it = std::lower_bound(std::begin(kStatusNames), std::end(kStatusNames), status,
                                     [](const StatusName &entry, UsbStatus code) { return entry.code < code; });
    if (it != std::end(kStatusNames) && it->code == status)
        return it->name;
    return "Unknown";
}

} // namespace lumavue
