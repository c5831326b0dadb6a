// Frame capture: the engine's start and stop, the frame memory, the copy of
// the capture area, the watermark and the one-shot picture.
#include "medialib/velora.h"

#include "medialib/CaptureSettings.h"
#include "medialib/FrameMemory.h"
#include "medialib/MirrorEngine.h"
#include "medialib/RecorderShared.h"

#include <QCoreApplication>
#include <QFile>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

CaptureArea AreaOf(const CaptureSettings& s) {
    return {s.CaptureLeft, s.CaptureTop, s.CaptureWidth, s.CaptureHeight};
}

} // namespace

int FindMirrorDevice(const std::vector<MirrorDevice>& devices) {
    const QString wanted = QString::fromLatin1(kMirrorDeviceString);
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].deviceString == wanted) // case matters
            return int(i);
    return -1;
}

bool CVncCapture::StartEngine() {
    std::lock_guard lock(m_Lock);
    if (m_bEngineStarted)
        return true;
    // The desktop's consent is waited for through AttachAsync, never here.
    if (m_pDriver->AttachWaits())
        return false;
    if (FindMirrorDevice(m_pDriver->EnumDevices()) < 0)
        return false;
    const CaptureSettings& s = *m_pSettings;
    if (!m_pDriver->Attach(s.CaptureLeft, s.CaptureTop, s.CaptureWidth, s.CaptureHeight))
        return false;
    if (!m_pDriver->Open())
        return false; // stays attached until StopEngine or destruction
    m_pDriver->Escape(kEscapeStartCapture);
    m_pDriver->Escape(kEscapeRefresh);
    m_pDriver->Escape(kEscapeRefresh);
    m_pDriver->Resolution(m_nMirrorWidth, m_nMirrorHeight);
    m_bEngineStarted = true;
    return true;
}

void CVncCapture::StopEngine() {
    std::lock_guard lock(m_Lock);
    std::lock_guard frameLock(m_FrameLock);
    m_pDriver->Escape(kEscapeStopCapture);
    if (m_pDriver->IsAttached())
        m_pDriver->Detach();
    m_pDriver->Close();
    m_bEngineStarted = false;
    // A screen-sized buffer is kept only while something records.
    FreeBitmapMem();
#ifdef __GLIBC__
    // The encoder's and the slots' screen-sized blocks went back to the
    // allocator; hand them to the system too, or an idle program keeps them.
    malloc_trim(0);
#endif
}

bool CVncCapture::AllocBitmapMem(int width, int height) {
    FreeBitmapMem();
    if (width == -1 || height == -1) {
        width = m_pSettings->CaptureWidth;
        height = m_pSettings->CaptureHeight;
    }
    m_FrameMemory = MakeDib(width, height);
    return !m_FrameMemory.empty();
}

void CVncCapture::FreeBitmapMem() {
    m_FrameMemory.clear();
    m_FrameMemory.shrink_to_fit();
}

void CVncCapture::SETPIXELS_NOCONV(std::uint8_t* bits) {
    const VeloraBitmapHeader* h = DibHeader(m_FrameMemory);
    const std::uint8_t* fb = m_pDriver->FrameBufferAddress();
    if (!h || !fb || !bits)
        return;
    const CaptureArea area = AreaOf(*m_pSettings);
    CopyAreaToDib(bits, h->biWidth, h->biHeight, fb, m_nMirrorWidth, m_nMirrorHeight, area,
                  m_pDriver->FrameBytesPerPixel(), m_pDriver->FrameStride(m_nMirrorWidth));
    if (!m_Watermark.empty())
        ApplyWatermark(bits, h->biWidth, h->biHeight, area.width, area.height, m_Watermark);
}

const VeloraBitmapHeader* CVncCapture::CaptureScreenFrame() {
    std::lock_guard frameLock(m_FrameLock);
    m_pDriver->Refresh();
    if (!m_pDriver->FrameBufferAddress())
        return nullptr;
    if (m_FrameMemory.empty() && !AllocBitmapMem(-1, -1))
        return nullptr;
    VeloraBitmapHeader* h = DibHeader(m_FrameMemory);
    SETPIXELS_NOCONV(m_FrameMemory.data() + DibPixelOffset(*h));
    return h;
}

void CVncCapture::SetWaterMerk(unsigned id) {
    std::lock_guard lock(m_Lock);
    if (m_nState.load() != kStateIdle)
        return;
    std::lock_guard frameLock(m_FrameLock);
    m_Watermark.clear();
    QFile res(QStringLiteral(":/velora/bitmaps/%1.bmp").arg(id));
    if (res.open(QIODevice::ReadOnly))
        m_Watermark = DibFromBmpBytes(res.readAll());
}

int CVncCapture::CapturePicture(const QString& file) {
    if (file.isNull())
        return -1;
    QFile out(file);
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -2;
    bool written = false;
    {
        std::lock_guard lock(m_Lock);
        if (StartEngine()) {
            // The picture gets its own frame memory, so a recording running
            // beside it keeps its own.
            std::lock_guard frameLock(m_FrameLock);
            m_pDriver->Refresh();
            std::vector<std::uint8_t> dib =
                MakeDib(m_pSettings->CaptureWidth, m_pSettings->CaptureHeight);
            const std::uint8_t* fb = m_pDriver->FrameBufferAddress();
            if (!dib.empty() && fb) {
                VeloraBitmapHeader* h = DibHeader(dib);
                std::uint8_t* bits = dib.data() + DibPixelOffset(*h);
                const CaptureArea area = AreaOf(*m_pSettings);
                CopyAreaToDib(bits, h->biWidth, h->biHeight, fb, m_nMirrorWidth, m_nMirrorHeight,
                              area, m_pDriver->FrameBytesPerPixel(),
                              m_pDriver->FrameStride(m_nMirrorWidth));
                if (!m_Watermark.empty())
                    ApplyWatermark(bits, h->biWidth, h->biHeight, area.width, area.height,
                                   m_Watermark);
                const QByteArray bytes = BmpFileBytes(*h);
                written = out.write(bytes) == bytes.size();
            }
        }
    }
    out.close();
    std::lock_guard lock(m_Lock);
    if (m_nState.load() == kStateIdle)
        StopEngine();
    return written ? 0 : -3;
}

void CVncCapture::CapturePicture(const QString& file,
                                 std::function<void(int result, const QString& why)> done) {
    // Heard on the program's main thread, never inside this call.
    auto answer = [done](int result, const QString& why) {
        if (!done)
            return;
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [done, result, why] { done(result, why); }, Qt::QueuedConnection);
        else
            done(result, why);
    };
    if (!m_pDriver->AttachWaits()) {
        answer(CapturePicture(file), QString());
        return;
    }
    if (file.isNull()) {
        answer(-1, QString());
        return;
    }
    // A name that cannot be written is told before the user is asked anything.
    QFile out(file);
    if (file.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        answer(-2, QString());
        return;
    }
    out.close();
    std::weak_ptr<RecorderShared> weak = m_pShared;
    auto attached = [weak, file, done](const QString& error) {
        // Heard on the attaching thread; the picture is taken on the main one.
        auto take = [weak, file, done, error] {
            int result = -3;
            {
                const std::shared_ptr<RecorderShared> shared = weak.lock();
                if (!shared)
                    return;
                auto owner = shared->owner.Lock();
                if (!*owner)
                    return; // the recorder went, and whoever asked with it
                if (error.isEmpty())
                    result = (*owner)->CapturePicture(file);
            }
            if (done)
                done(result, error);
        };
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, take, Qt::QueuedConnection);
        else
            take();
    };
    if (!m_pDriver->AttachAsync(attached))
        answer(CapturePicture(file), QString()); // attached meanwhile
}
