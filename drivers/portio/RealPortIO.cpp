/*
 * Every read or write passes through check, which first rejects any port outside the allow-list
 * and then opens the port rights on first use, so a RealPortIO that is never used never calls
 * ioperm. The constructor sorts and deduplicates the list so membership is a binary search. open
 * asks for rights one port at a time. On the first refusal it gives back the ones already granted
 * and stays closed, so a later access tries again. The destructor returns only ports that were
 * actually granted.
 */
#include <orvo/drivers/PortIO.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define ORVO_HAVE_PORT_IO 1
#else
#define ORVO_HAVE_PORT_IO 0
#endif

namespace orvo::drivers {

namespace {
// Four uppercase hex digits for error texts, e.g. port 0x306 gives "0306".
std::string hex(uint16_t port) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(port));
    return buf;
}
}  // namespace

RealPortIO::RealPortIO(std::vector<uint16_t> allowedPorts) : allowed_(std::move(allowedPorts)) {
    std::sort(allowed_.begin(), allowed_.end());
    allowed_.erase(std::unique(allowed_.begin(), allowed_.end()), allowed_.end());
}

RealPortIO::~RealPortIO() {
#if ORVO_HAVE_PORT_IO
    for (uint16_t p : granted_) ioperm(p, 1, 0);
#endif
}

bool RealPortIO::supported() { return ORVO_HAVE_PORT_IO != 0; }

bool RealPortIO::isAllowed(uint16_t port) const {
    return std::binary_search(allowed_.begin(), allowed_.end(), port);
}

// Once open succeeds, later calls return true without asking the system again.
bool RealPortIO::open(std::string* error) {
    if (open_) return true;
#if ORVO_HAVE_PORT_IO
    for (uint16_t p : allowed_) {
        if (ioperm(p, 1, 1) != 0) {
            const int e = errno;
            if (error) *error = "ioperm(" + hex(p) + "): " + std::strerror(e);
            // All or nothing: a partial grant is undone so granted_ and open_ agree.
            for (uint16_t g : granted_) ioperm(g, 1, 0);
            granted_.clear();
            return false;
        }
        granted_.push_back(p);
    }
    open_ = true;
    return true;
#else
    if (error) *error = "direct port access is not available on this processor";
    return false;
#endif
}

void RealPortIO::check(uint16_t port) {
    if (!isAllowed(port)) throw PortAccessError(port, "port " + hex(port) + " is not one of the card's ports");
    std::string error;
    if (!open(&error)) throw PortAccessError(port, error);
}

uint8_t RealPortIO::inb(uint16_t port) {
    check(port);
#if ORVO_HAVE_PORT_IO
    return ::inb(port);
#else
    return 0xFF;
#endif
}

void RealPortIO::outb(uint16_t port, uint8_t v) {
    check(port);
#if ORVO_HAVE_PORT_IO
    ::outb(v, port);
#else
    (void)v;
#endif
}

}  // namespace orvo::drivers
