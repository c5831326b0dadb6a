#pragma once
// What the recorder needs of a screen mirror: a device to find, attach and
// open, and a frame buffer, top row first, of 24-bit blue, green, red pixels
// (rows of width x 3 bytes) or of the X server's own 32-bit ones (blue,
// green, red, unused; rows of `stride` bytes).
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// The mirror's device string; the search compares it case-sensitively.
inline constexpr const char* kMirrorDeviceString = "Kelo Virtual Video Driver";

struct MirrorDevice {
    QString deviceString;
    unsigned stateFlags = 0; // bit 0: attached to the desktop
};

// Index of the mirror in devices, or -1.
int FindMirrorDevice(const std::vector<MirrorDevice>& devices);

// Filled by Open: frameBuffer is the mirror's pixels while attached and open.
struct MirrorSharedBlock {
    std::uint32_t version = 0;
    const std::uint8_t* frameBuffer = nullptr;
    std::uint32_t reserved = 0;
    int bytesPerPixel = 3; // 3 or 4
    int stride = 0;        // bytes a row; 0: width x bytesPerPixel
};

// Escape codes sent to the mirror around a capture.
enum : int { kEscapeStartCapture = 1030, kEscapeStopCapture = 1031, kEscapeRefresh = 1060 };

class IMirrorEngine {
  public:
    virtual ~IMirrorEngine() = default;
    virtual std::vector<MirrorDevice> EnumDevices() = 0;
    virtual int Attach(int left, int top, int width, int height) = 0;
    virtual void Detach() = 0;
    virtual int IsAttached() = 0;
    // Opens the mirror's control channel and fills the shared block; null on failure.
    virtual const MirrorSharedBlock* Open() = 0;
    virtual void Close() = 0;
    virtual void Escape(int code) = 0;
    // Size of the frame buffer; 0, 0 until attached.
    virtual void Resolution(int& width, int& height) = 0;
    // Engines whose attach waits for the desktop (its consent dialog, its
    // first picture) say so until attached: they are attached through
    // AttachAsync, never on the caller's thread.
    virtual bool AttachWaits() { return false; }
    // Starts such an attach without blocking; ready hears later, on any
    // thread, an empty text once attached, else why not. False (ready is
    // not called) when there is nothing to wait for.
    virtual bool AttachAsync(std::function<void(const QString& error)> /*ready*/) { return false; }
    // Brings the frame buffer up to date with the screen before a frame is read.
    virtual void Refresh() = 0;
    // Goes up whenever a Refresh finds the screen changed, so a reader can
    // tell whether the frame buffer differs from the one it last took.
    // Engines that cannot tell count every refresh.
    virtual std::uint64_t Generation() { return ++m_refreshCount; }

    // The frame buffer, only while attached and open.
    const std::uint8_t* FrameBufferAddress() {
        return (IsAttached() && m_pShared) ? m_pShared->frameBuffer : nullptr;
    }
    int FrameBytesPerPixel() const { return m_pShared ? m_pShared->bytesPerPixel : 3; }
    // Bytes a row for a frame buffer of that width.
    int FrameStride(int width) const {
        return m_pShared && m_pShared->stride > 0 ? m_pShared->stride
                                                  : width * FrameBytesPerPixel();
    }

  protected:
    const MirrorSharedBlock* m_pShared = nullptr;

  private:
    std::uint64_t m_refreshCount = 0;
};
