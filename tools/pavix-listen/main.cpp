// pavix-listen: registers with the running broadcaster, prints each message
// it receives as one line, and unregisters on SIGINT or SIGTERM; ends with
// status 1 when the broadcaster goes away.
#include "ListenWindow.h"
#include "MessageText.h"
#include "devicelib/tessaro.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

int Usage() {
    std::fprintf(stderr, "usage: pavix-listen [-n COUNT]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    long limit = -1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-n") == 0 && i + 1 < argc) {
            char* end = nullptr;
            limit = std::strtol(argv[++i], &end, 10);
            if (!end || *end || limit < 1)
                return Usage();
        } else {
            return Usage();
        }
    }

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    CKeloTransceiver transceiver;
    long printed = 0;
    ListenWindow window([&](unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
        // Only what our own queue's listener hands us is a message.
        if (msg != CKeloTransceiver::m_gnKeloTansceiverRegMsg ||
            !transceiver.IsOwnDelivery(wParam, lParam))
            return;
        std::string line = MessageText(reinterpret_cast<const std::uint8_t*>(lParam),
                                       static_cast<std::uint32_t>(wParam));
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        ++printed;
    });

    if (!transceiver.Create(&window, 0)) {
        std::fprintf(stderr, "pavix-listen: %s (is pavix running?)\n",
                     transceiver.LastError().c_str());
        return 1;
    }
    std::fprintf(stderr, "pavix-listen: registered as %s\n", transceiver.Name().c_str());
    int status = 0;
    for (int round = 1; !g_stop && (limit < 0 || printed < limit); ++round) {
        window.WaitAndPump(100);
        // A broadcaster that was killed never says goodbye: look now and then.
        if (round % 5 == 0 && !transceiver.IsBroadcasterAlive()) {
            std::fprintf(stderr, "pavix-listen: the broadcaster has gone (pavix ended)\n");
            status = 1;
            break;
        }
    }
    transceiver.Cleanup();
    return status;
}
