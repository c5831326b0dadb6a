/*
 * Receives a screen picture from a PipeWire node and keeps it as packed 24-bit BGR. PipeWire's
 * loop thread calls into PwCallbacks, which pass formats, pictures and errors to OnFormat, OnFrame
 * and OnError; these write the back picture and collect the changed region under m_mutex. Publish
 * copies that region to the front picture. Start returns success only after a first picture has
 * arrived, and Stop ends the loop thread before it takes the objects apart.
 */
#include "medialib/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/raw-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <mutex>

namespace {

int BytesPerPixel(StreamPixels p) {
    return (p == StreamPixels::RGB || p == StreamPixels::BGR) ? 3 : 4;
}

// Covers the same six formats that Start offers, so a format added there needs a case here. On
// false, out is left unset.
bool LayoutOf(std::uint32_t spaFormat, StreamPixels& out) {
    switch (spaFormat) {
    case SPA_VIDEO_FORMAT_BGRx:
        out = StreamPixels::BGRx;
        return true;
    case SPA_VIDEO_FORMAT_BGRA:
        out = StreamPixels::BGRA;
        return true;
    case SPA_VIDEO_FORMAT_RGBx:
        out = StreamPixels::RGBx;
        return true;
    case SPA_VIDEO_FORMAT_RGBA:
        out = StreamPixels::RGBA;
        return true;
    case SPA_VIDEO_FORMAT_RGB:
        out = StreamPixels::RGB;
        return true;
    case SPA_VIDEO_FORMAT_BGR:
        out = StreamPixels::BGR;
        return true;
    default:
        return false;
    }
}

// Whether a buffer holds a picture: producers also send empty ones (a cursor
// move, a repeated frame) and may mark a broken one corrupted.
bool HasPicture(spa_buffer* buf) {
    // The header is null when the producer attaches none; the buffer is then judged by its chunk
    // alone.
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(buf, SPA_META_Header, sizeof(spa_meta_header)));
    if (header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED))
        return false;
    const spa_data* d = buf->n_datas > 0 ? &buf->datas[0] : nullptr;
    return d && d->data && d->chunk && d->chunk->size > 0 &&
           !(d->chunk->flags & SPA_CHUNK_FLAG_CORRUPTED);
}

// Adds a buffer's damage regions to damage; false when it names none, so
// that the whole picture counts as changed.
bool AddDamage(spa_buffer* buf, QRegion& damage) {
    spa_meta* m = spa_buffer_find_meta(buf, SPA_META_VideoDamage);
    if (!m)
        return false;
    bool any = false;
    spa_meta_region* region;
    spa_meta_for_each(region, m) {
        // The first region without a size ends the list, which may be shorter than the space
        // reserved for it.
        if (!spa_meta_region_is_valid(region))
            break;
        damage += QRect(region->region.position.x, region->region.position.y,
                        int(region->region.size.width), int(region->region.size.height));
        any = true;
    }
    // A damage list that is present but empty also gives false.
    return any;
}

// The most damage regions a buffer is asked to have room for.
constexpr std::size_t kDamageRegions = 16;

// Four-byte pixels of one row into three-byte ones, two pixels to a 64-bit
// word: a byte-by-byte copy is not vectorised and runs at half this speed.
// Each store writes two bytes past its pixels, which the next one (or the
// byte-wise tail) overwrites, so nothing outside the row's pixels changes.
template <bool RedFirst> void PackRow(const std::uint8_t* s, std::uint8_t* d, int w) {
    int i = 0;
    // The shifts below rely on the first byte in memory being the lowest of the word; other
    // machines use the byte-wise loop for the whole row.
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes are stored for six bytes of pixels, so a third pixel must follow to own the
        // extra two. With w = 5 the loop runs at i = 0 and 2 and leaves pixel 4 to the tail.
        for (; i + 3 <= w; i += 2) {
            std::uint64_t v;
            std::memcpy(&v, s + std::size_t(i) * 4, 8);
            std::uint64_t out;
            if constexpr (RedFirst) {
                // Byte-reversed, each pixel reads blue, green, red upwards.
                const std::uint64_t r = __builtin_bswap64(v);
                // The first pixel ends up in the top three bytes, so shifting by 40 brings it to
                // bytes 0 to 2; the second, in bytes 1 to 3, moves to bytes 3 to 5.
                out = (r >> 40) | (((r & 0xFFFFFFFFu) >> 8) << 24);
            } else {
                // The first pixel stays in bytes 0 to 2, and the second moves from bytes 4 to 6
                // down to 3 to 5, over the unused fourth byte.
                out = (v & 0xFFFFFFu) | ((v >> 8) & 0xFFFFFF000000u);
            }
            std::memcpy(d + std::size_t(i) * 3, &out, 8);
        }
    }
    // Where blue and red lie within a source pixel; green is at 1 either way.
    constexpr int b = RedFirst ? 2 : 0, r = RedFirst ? 0 : 2;
    for (; i < w; ++i) {
        d[i * 3] = s[i * 4 + b];
        d[i * 3 + 1] = s[i * 4 + 1];
        d[i * 3 + 2] = s[i * 4 + r];
    }
}

} // namespace

// The rectangle has the same position in source and target, and nothing is clipped here: the
// caller must pass one that lies inside both pictures.
void ConvertToBgr24(const std::uint8_t* src, int srcStride, StreamPixels layout, std::uint8_t* dst,
                    int dstStride, int x, int y, int w, int h) {
    const int bpp = BytesPerPixel(layout);
    const bool redFirst =
        layout == StreamPixels::RGBx || layout == StreamPixels::RGBA || layout == StreamPixels::RGB;
    for (int row = y; row < y + h; ++row) {
        const std::uint8_t* s = src + std::size_t(row) * srcStride + std::size_t(x) * bpp;
        std::uint8_t* d = dst + std::size_t(row) * dstStride + std::size_t(x) * 3;
        if (layout == StreamPixels::BGR) {
            std::memcpy(d, s, std::size_t(w) * 3);
        } else if (layout == StreamPixels::RGB) {
            for (int i = 0; i < w; ++i, s += 3, d += 3) {
                d[0] = s[2];
                d[1] = s[1];
                d[2] = s[0];
            }
        } else if (redFirst) {
            PackRow<true>(s, d, w);
        } else {
            PackRow<false>(s, d, w);
        }
    }
}

// The PipeWire objects of one run. Each is made from the one before it, and Stop relies on null to
// tell how far Start got.
struct PipeWireStream::Pw {
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    // PipeWire links these hooks into its own listener lists, so they must stay in place as long
    // as the core and the stream.
    spa_hook coreListener{};
    spa_hook streamListener{};
};

// The functions PipeWire calls; data is the PipeWireStream that was given when the listener was
// added.
struct PwCallbacks {
    static void OnCoreError(void* data, std::uint32_t id, int /*seq*/, int res,
                            const char* message) {
        // Errors about the core concern the connection itself; those of other objects are passed
        // over here.
        if (id == PW_ID_CORE)
            static_cast<PipeWireStream*>(data)->OnError(
                QStringLiteral("PipeWire: %1 (%2)")
                    .arg(QString::fromUtf8(message ? message : ""),
                         QString::fromUtf8(spa_strerror(res))));
    }

    static void OnState(void* data, pw_stream_state /*old*/, pw_stream_state state,
                        const char* error) {
        auto* self = static_cast<PipeWireStream*>(data);
        if (state == PW_STREAM_STATE_ERROR)
            self->OnError(QStringLiteral("PipeWire stream: %1")
                              .arg(QString::fromUtf8(error ? error : "failed")));
        else if (state == PW_STREAM_STATE_UNCONNECTED)
            self->OnError(QStringLiteral("PipeWire stream: the screen source went away"));
    }

    static void OnParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<PipeWireStream*>(data);
        // A null parameter means the format was withdrawn, so there is nothing to parse.
        if (id != SPA_PARAM_Format || !param)
            return;
        std::uint32_t mediaType = 0, mediaSubtype = 0;
        if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 ||
            mediaType != SPA_MEDIA_TYPE_video || mediaSubtype != SPA_MEDIA_SUBTYPE_raw)
            return;
        spa_video_info_raw info{};
        StreamPixels layout;
        // A zero size must not get through, because OnFormat takes a width of 0 to mean that no
        // size has been set yet.
        if (spa_format_video_raw_parse(param, &info) < 0 || !LayoutOf(info.format, layout) ||
            info.size.width == 0 || info.size.height == 0)
            return;
        // The format is stored before the buffers are agreed on, so that OnFrame knows the layout
        // when pictures come.
        self->OnFormat(int(info.size.width), int(info.size.height), layout);

        // Shared memory only: a DMA-BUF would need the GPU to read.
        std::uint8_t buffer[1024];
        // The parameters are built inside this stack array and point into it, so it has to last
        // until pw_stream_update_params has been called.
        spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[3];
        // Size and stride are the producer's: compositors pad rows as they like.
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
            SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
            SPA_PARAM_BUFFERS_dataType,
            SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
        // Asks for the header that HasPicture checks for the corrupted flag.
        params[1] = static_cast<const spa_pod*>(
            spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
                                       SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
                                       SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
        // Room for 16 regions is preferred, but a producer that provides as little as one still
        // matches.
        params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type,
            SPA_POD_Id(SPA_META_VideoDamage), SPA_PARAM_META_size,
            SPA_POD_CHOICE_RANGE_Int(sizeof(spa_meta_region) * kDamageRegions,
                                     sizeof(spa_meta_region) * 1,
                                     sizeof(spa_meta_region) * kDamageRegions)));
        pw_stream_update_params(self->m_pw->stream, params, 3);
    }

    static void OnProcess(void* data) {
        auto* self = static_cast<PipeWireStream*>(data);
        pw_stream* stream = self->m_pw->stream;
        // Only the newest picture is read, but each one's damage is against
        // the one before it: what changed in those passed over counts too.
        pw_buffer* newest = nullptr;
        QRegion damage;
        bool whole = false;
        // Empties the queue. Each buffer taken out has to go back exactly once, or the producer
        // runs short of buffers.
        while (pw_buffer* b = pw_stream_dequeue_buffer(stream)) {
            if (!HasPicture(b->buffer)) {
                pw_stream_queue_buffer(stream, b);
                continue;
            }
            // One picture without damage makes the whole frame count as changed, whatever regions
            // the others name.
            if (!AddDamage(b->buffer, damage))
                whole = true;
            // The picture held so far has been overtaken; its damage is already in the sum.
            if (newest)
                pw_stream_queue_buffer(stream, newest);
            newest = b;
        }
        if (!newest)
            return;
        const spa_data& d = newest->buffer->datas[0];
        // HasPicture has checked the data and chunk pointers of the chosen buffer. The pixels
        // begin at the chunk's offset, not always at the start of the memory.
        const auto* bytes = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
        self->OnFrame(bytes, d.chunk->stride, whole ? nullptr : &damage);
        // Returned only after OnFrame has copied the pixels, since the producer may then overwrite
        // them.
        pw_stream_queue_buffer(stream, newest);
    }
};

PipeWireStream::PipeWireStream() = default;

PipeWireStream::~PipeWireStream() {
    Stop();
}

// Connects to node through fd, or to the default daemon when fd is negative, and blocks for up to
// timeoutMs until a picture or an error comes. A valid fd belongs to this call from here on,
// whether it succeeds or not.
bool PipeWireStream::Start(int fd, std::uint32_t node, int timeoutMs, QString* error) {
    Stop();
    // PipeWire is initialised once for the process, however many streams are started.
    static std::once_flag initOnce;
    std::call_once(initOnce, [] { pw_init(nullptr, nullptr); });
    {
        // The reset follows Stop, so no callback of an earlier run can write into the fresh state.
        std::lock_guard lock(m_mutex);
        m_error.clear();
        m_formatKnown = false;
        m_wholeNext = true;
        m_damageSeen = false;
        m_frames = 0;
        m_width = m_height = 0;
        m_dirty = QRegion();
    }
    // Calls Stop, which waits for the loop thread and locks m_mutex, so neither the loop lock nor
    // m_mutex may be held here.
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        Stop();
        return false;
    };

    m_pw = new Pw;
    m_pw->loop = pw_thread_loop_new("pavix-capture", nullptr);
    if (!m_pw->loop) {
        // Until the connection takes fd over, each failure has to close it here.
        if (fd >= 0)
            ::close(fd);
        return fail(QStringLiteral("PipeWire: no thread loop"));
    }
    m_loop = m_pw->loop;
    m_pw->context = pw_context_new(pw_thread_loop_get_loop(m_pw->loop), nullptr, 0);
    if (!m_pw->context) {
        if (fd >= 0)
            ::close(fd);
        return fail(QStringLiteral("PipeWire: no context"));
    }
    if (pw_thread_loop_start(m_pw->loop) < 0) {
        if (fd >= 0)
            ::close(fd);
        return fail(QStringLiteral("PipeWire: the thread loop does not start"));
    }

    // The loop thread is running from here on, so the core and the stream may be touched only
    // under its lock.
    pw_thread_loop_lock(m_pw->loop);
    // pw_context_connect_fd takes over fd and closes it even when it fails, so the failures below
    // leave it alone.
    m_pw->core = fd >= 0 ? pw_context_connect_fd(m_pw->context, fd, nullptr, 0)
                         : pw_context_connect(m_pw->context, nullptr, 0);
    if (!m_pw->core) {
        pw_thread_loop_unlock(m_pw->loop);
        return fail(QStringLiteral("PipeWire: cannot connect to the daemon (%1)")
                        .arg(QString::fromUtf8(std::strerror(errno))));
    }
    // Static because PipeWire keeps the pointer to the table and does not copy it; the same goes
    // for the stream's events.
    static const pw_core_events coreEvents = [] {
        pw_core_events e{};
        e.version = PW_VERSION_CORE_EVENTS;
        e.error = &PwCallbacks::OnCoreError;
        return e;
    }();
    pw_core_add_listener(m_pw->core, &m_pw->coreListener, &coreEvents, this);

    m_pw->stream =
        pw_stream_new(m_pw->core, "Pavix screen capture",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                        "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!m_pw->stream) {
        pw_thread_loop_unlock(m_pw->loop);
        return fail(QStringLiteral("PipeWire: cannot make a stream"));
    }
    static const pw_stream_events streamEvents = [] {
        pw_stream_events e{};
        e.version = PW_VERSION_STREAM_EVENTS;
        e.state_changed = &PwCallbacks::OnState;
        e.param_changed = &PwCallbacks::OnParamChanged;
        e.process = &PwCallbacks::OnProcess;
        return e;
    }();
    // Added before the stream is connected, so that no state or format event is missed.
    pw_stream_add_listener(m_pw->stream, &m_pw->streamListener, &streamEvents, this);

    std::uint8_t buffer[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    // The default size is only a preference: any size from 1 x 1 to 16384 x 16384 is accepted.
    const spa_rectangle defSize = SPA_RECTANGLE(1920, 1080), minSize = SPA_RECTANGLE(1, 1),
                        maxSize = SPA_RECTANGLE(16384, 16384);
    // The range starts at 0/1 so that sources with a variable frame rate match as well.
    const spa_fraction defRate = SPA_FRACTION(30, 1), minRate = SPA_FRACTION(0, 1),
                       maxRate = SPA_FRACTION(1000, 1);
    // No modifier property: producers then offer shared memory, never DMA-BUF.
    const spa_pod* format = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
        SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(7, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx,
                               SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA,
                               SPA_VIDEO_FORMAT_RGB, SPA_VIDEO_FORMAT_BGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defRate, &minRate, &maxRate)));
    // MAP_BUFFERS has PipeWire map the shared memory; without it a memfd buffer would have no data
    // pointer and HasPicture would reject it.
    const int rc = pw_stream_connect(
        m_pw->stream, PW_DIRECTION_INPUT, node,
        pw_stream_flags(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), &format, 1);
    // The loop thread needs this lock to deliver the format and the pictures awaited below.
    pw_thread_loop_unlock(m_pw->loop);
    if (rc < 0)
        return fail(QStringLiteral("PipeWire: cannot connect the stream (%1)")
                        .arg(QString::fromUtf8(spa_strerror(rc))));

    // A recording must start from a real picture, never from a black one.
    std::unique_lock lock(m_mutex);
    // The wait lets go of m_mutex so that OnFrame can take it. Testing the count also catches a
    // picture that came before the wait began.
    const bool got = m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                        [this] { return m_frames > 0 || !m_error.isEmpty(); });
    // Once a picture has come the start succeeds, even if an error was recorded as well.
    if (!got || m_frames == 0) {
        const QString text = m_error.isEmpty()
                                 ? QStringLiteral("PipeWire: the screen source sent no picture")
                                 : m_error;
        // Stop locks m_mutex itself, so keeping it here would deadlock.
        lock.unlock();
        return fail(text);
    }
    // The front picture gets its size and first content here; Publish refuses to copy until both
    // sizes agree. Nothing is dirty afterwards, as the two are equal.
    m_front = m_back;
    m_dirty = QRegion();
    return true;
}

// Works on a half-finished Start and does nothing when called again. It must not run on the loop
// thread, which it waits for.
void PipeWireStream::Stop() {
    if (!m_pw)
        return;
    if (m_pw->loop)
        pw_thread_loop_stop(m_pw->loop); // no callback runs after this
    // Taken apart in reverse order of making, since the stream uses the core, the core the context
    // and the context the loop.
    if (m_pw->stream)
        pw_stream_destroy(m_pw->stream);
    if (m_pw->core)
        pw_core_disconnect(m_pw->core);
    if (m_pw->context)
        pw_context_destroy(m_pw->context);
    if (m_pw->loop)
        pw_thread_loop_destroy(m_pw->loop);
    delete m_pw;
    m_pw = nullptr;
    m_loop = nullptr;
    // Locked only now: a callback waiting for m_mutex while it was held here would keep the loop
    // thread from ending.
    std::lock_guard lock(m_mutex);
    m_front.clear();
    m_front.shrink_to_fit();
    m_back.clear();
    m_back.shrink_to_fit();
    m_width = m_height = 0;
}

void PipeWireStream::OnFormat(int width, int height, StreamPixels layout) {
    std::lock_guard lock(m_mutex);
    // The first format fixes the size of our frame for the whole run. If a 1920 x 1080 stream
    // later shrinks to 1280 x 720, the frame keeps its 6220800 bytes and only its top-left part is
    // updated.
    if (m_width == 0) {
        m_width = width;
        m_height = height;
        m_back.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    }
    m_streamWidth = width;
    m_streamHeight = height;
    m_layout = layout;
    m_formatKnown = true;
    // Damage is relative to the picture before, which had the old format, so the next picture is
    // taken whole.
    m_wholeNext = true;
}

void PipeWireStream::OnFrame(const std::uint8_t* data, int stride, const QRegion* damage) {
    std::lock_guard lock(m_mutex);
    if (!m_formatKnown)
        return;
    const int bpp = BytesPerPixel(m_layout);
    // A producer that gives no stride is taken to pack its rows: 1920 pixels of four bytes make
    // 7680.
    if (stride <= 0)
        stride = m_streamWidth * bpp;
    if (stride < m_streamWidth * bpp)
        return; // not a frame of the format we agreed on
    // Only what both the stream's picture and our frame hold is read.
    const QRect both(0, 0, std::min(m_width, m_streamWidth), std::min(m_height, m_streamHeight));
    // Clipping keeps the conversion inside both pictures: with a shared width of 1280, damage from
    // x = 1200 and 200 wide is cut to 80 columns.
    const QRegion changed = damage && !m_wholeNext ? *damage & both : QRegion(both);
    if (damage && !m_wholeNext)
        m_damageSeen = true;
    m_wholeNext = false;
    for (const QRect& r : changed)
        ConvertToBgr24(data, stride, m_layout, m_back.data(), m_width * 3, r.x(), r.y(), r.width(),
                       r.height());
    // Changes add up until Publish takes them, so pictures that arrive between two calls are not
    // lost.
    m_dirty += changed;
    // Counted even when nothing changed; Start waits for this count to leave zero.
    ++m_frames;
    m_changed.notify_all();
}

void PipeWireStream::OnError(const QString& text) {
    std::lock_guard lock(m_mutex);
    // The first error is kept, as those after it are often only its consequences.
    if (m_error.isEmpty())
        m_error = text;
    m_changed.notify_all();
}

// Brings the front picture up to date by copying the dirty rectangles alone. Between calls the
// loop thread writes only to the back picture. False means there was nothing to copy, and changed
// is then left as it was.
bool PipeWireStream::Publish(QRegion* changed) {
    std::lock_guard lock(m_mutex);
    if (m_dirty.isEmpty() || m_front.size() != m_back.size())
        return false;
    const std::size_t rowBytes = std::size_t(m_width) * 3;
    for (const QRect& r : m_dirty) {
        // Three bytes a pixel: a rectangle at x = 10 and 5 wide starts 30 bytes into the row and
        // copies 15.
        const std::size_t offset = std::size_t(r.x()) * 3, bytes = std::size_t(r.width()) * 3;
        // QRect's bottom is the last row inside the rectangle, hence the inclusive test.
        for (int row = r.top(); row <= r.bottom(); ++row)
            std::memcpy(m_front.data() + row * rowBytes + offset,
                        m_back.data() + row * rowBytes + offset, bytes);
    }
    if (changed)
        *changed = m_dirty;
    m_dirty = QRegion();
    return true;
}

// Counts the pictures accepted since the last Start, including those never published.
std::uint64_t PipeWireStream::FramesReceived() {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

// True once a picture has been updated from its damage alone; it stays false for a source that
// names no regions.
bool PipeWireStream::HasDamage() {
    std::lock_guard lock(m_mutex);
    return m_damageSeen;
}
