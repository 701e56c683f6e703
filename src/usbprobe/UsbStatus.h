#pragma once

// Status codes of USB operations. The probe reports failures with these 32-bit codes and their
// names (see ioReturnName); each platform maps its own errors to the nearest code.

#include <cstdint>

namespace lumavue {

using UsbStatus = uint32_t;

namespace usbstatus {
constexpr UsbStatus Success = 0;
constexpr UsbStatus Error = 0xE00002BC;
constexpr UsbStatus NoMemory = 0xE00002BD;
constexpr UsbStatus NoResources = 0xE00002BE;
constexpr UsbStatus NoDevice = 0xE00002C0;
constexpr UsbStatus BadArgument = 0xE00002C2;
constexpr UsbStatus ExclusiveAccess = 0xE00002C5;
constexpr UsbStatus Unsupported = 0xE00002C7;
constexpr UsbStatus InternalError = 0xE00002C9;
constexpr UsbStatus Busy = 0xE00002D5;
constexpr UsbStatus Timeout = 0xE00002D6;
constexpr UsbStatus NotReady = 0xE00002D8;
constexpr UsbStatus Underrun = 0xE00002E7;
constexpr UsbStatus Overrun = 0xE00002E8;
constexpr UsbStatus Aborted = 0xE00002EB;
constexpr UsbStatus NotResponding = 0xE00002ED;
constexpr UsbStatus PipeStalled = 0xE000404F;
constexpr UsbStatus InterfaceNotFound = 0xE000404E;
constexpr UsbStatus TransactionTimeout = 0xE0004051;
constexpr UsbStatus ConfigNotFound = 0xE0004056;
} // namespace usbstatus

// The name of a status code ("kIOReturnSuccess", "kIOUSBPipeStalled", ...); "Unknown" for
// codes without one.
const char *ioReturnName(UsbStatus status);

} // namespace lumavue
