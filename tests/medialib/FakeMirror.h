#pragma once
// A mirror engine over plain memory: a screen whose pixels the test sets, and
// a gate that can hold the recording thread inside a frame capture.
#include "medialib/MirrorEngine.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

class FakeMirror : public IMirrorEngine {
  public:
    FakeMirror(int width, int height,
               QString deviceString = QString::fromLatin1(kMirrorDeviceString))
        : m_width(width), m_height(height), m_device(std::move(deviceString)),
          m_pixels(std::size_t(width) * height * 3, 0) {}

    std::vector<MirrorDevice> EnumDevices() override {
        return {{QStringLiteral("Some Display"), 1}, {m_device, m_attached ? 1u : 0u}};
    }
    int Attach(int, int, int, int) override { return m_attached = true; }
    void Detach() override { m_attached = false; }
    int IsAttached() override { return m_attached; }
    const MirrorSharedBlock* Open() override {
        m_block.frameBuffer = m_pixels.data();
        return m_pShared = &m_block;
    }
    void Close() override { m_pShared = nullptr; }
    void Escape(int) override {}
    void Resolution(int& w, int& h) override {
        w = m_width;
        h = m_height;
    }
    void Refresh() override {
        ++refreshes;
        std::unique_lock lock(m_gateMutex);
        if (m_closed) {
            waiting = true;
            m_gateCond.wait(lock, [&] { return !m_closed; });
            waiting = false;
        }
        // A moving picture: one byte changes with every frame.
        m_pixels[std::size_t(refreshes % (m_pixels.size()))] ^= 0xFF;
    }

    void CloseGate() {
        std::lock_guard lock(m_gateMutex);
        m_closed = true;
    }
    void OpenGate() {
        {
            std::lock_guard lock(m_gateMutex);
            m_closed = false;
        }
        m_gateCond.notify_all();
    }
    // Pixel (x, y) of the screen, top row first.
    std::uint8_t* Pixel(int x, int y) {
        return m_pixels.data() + (std::size_t(y) * m_width + x) * 3;
    }

    std::atomic<int> refreshes{0};
    std::atomic<bool> waiting{false};

  private:
    int m_width, m_height;
    QString m_device;
    std::vector<std::uint8_t> m_pixels;
    std::atomic<bool> m_attached{false};
    MirrorSharedBlock m_block;
    std::mutex m_gateMutex;
    std::condition_variable m_gateCond;
    bool m_closed = false;
};
