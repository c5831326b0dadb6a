/*
 * Asks the sound server for its sources over a short-lived connection and looks for one that is no
 * monitor. The loop is driven by hand on the calling thread, so OnSource runs inside the dispatch
 * call and fills the Query on the stack without a lock. The answer is taken only after the end of
 * the list; a lost connection or the deadline leaves it empty, which is not the same as false.
 */
#include "medialib/SoundServerSources.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace {

// A server that answers at all answers well within this.
constexpr auto kAnswerWithin = std::chrono::seconds(2);

struct Query {
    bool listed = false;
    bool microphone = false;
};

void OnSource(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* q = static_cast<Query*>(data);
    if (eol) {
        q->listed = true;
        return;
    }
    if (info && info->monitor_of_sink == PA_INVALID_INDEX)
        q->microphone = true;
}

} // namespace

std::optional<bool> SoundServerHasMicrophone() {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return std::nullopt;
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Pavix");
    std::optional<bool> answer;
    if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
        Query query;
        pa_operation* listing = nullptr;
        // The loop's own poll, a tenth of a second at a time, so a silent
        // server costs no more than the deadline.
        while (std::chrono::steady_clock::now() < deadline) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state))
                break;
            // Requested once, as soon as the connection is ready.
            if (state == PA_CONTEXT_READY && !listing)
                listing = pa_context_get_source_info_list(context, OnSource, &query);
            if (query.listed) {
                answer = query.microphone;
                break;
            }
            if (pa_mainloop_prepare(loop, 100000) < 0 || pa_mainloop_poll(loop) < 0 ||
                pa_mainloop_dispatch(loop) < 0)
                break;
        }
        if (listing) {
            // The callback holds a pointer to query, so it must not run after this block.
            pa_operation_cancel(listing);
            pa_operation_unref(listing);
        }
        pa_context_disconnect(context);
    }
    if (context)
        pa_context_unref(context);
    pa_mainloop_free(loop);
    return answer;
}
