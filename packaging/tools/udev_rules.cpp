// Writes the udev rule that lets the logged-in user open the accepted microscopes' USB devices
// (camera controls and live descriptor requests go through usbfs). It is generated from the
// catalogue's own table so the two cannot drift apart.
//   udev_rules <out.rules>
#include "devices/MicroscopeInfo.h"

#include <cstdio>
#include <fstream>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: udev_rules <out.rules>\n");
        return 2;
    }
    std::ofstream out(argv[1]);
    out << "# Lumavue: the logged-in user may use the accepted USB microscopes without root.\n"
           "# Generated from Lumavue's table of accepted vendor and product IDs.\n";
    char line[160];
    for (const lumavue::AcceptedMicroscope &a : lumavue::acceptedMicroscopes()) {
        for (int32_t product = a.firstProductID; product <= a.lastProductID; ++product) {
            std::snprintf(line, sizeof line,
                          "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"%04x\", "
                          "ATTR{idProduct}==\"%04x\", TAG+=\"uaccess\"\n",
                          unsigned(a.vendorID) & 0xFFFF, unsigned(product) & 0xFFFF);
            out << line;
        }
    }
    out.close();
    if (!out) {
        std::fprintf(stderr, "udev_rules: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
