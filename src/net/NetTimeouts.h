#pragma once

// How long the program waits on the network, in milliseconds (0 waits forever). The defaults are
// for real lines; the environment variable PRAVIX_TIMEOUTS changes them for tests and slow
// sites, as "idle=2000,closing=5000,picture=1000" (any of the three, milliseconds), read once.
struct TNetTimeouts {
    // Silence after which any request is given up, so a server that stops answering gives an
    // error instead of a hung window.
    int idleMs = 120000;
    // The reply to an order's last photo, once its body is sent: there the lab closes the order,
    // which may take long.
    int closingMs = 600000;
    // A picture of a bill or price page, from the request to its last byte.
    int pictureMs = 10000;
};

// The values in force; tests may change them in place.
TNetTimeouts& NetTimeouts();
