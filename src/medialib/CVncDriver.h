#pragma once
// The X11 capture engine that stands in for the mirror display driver: it
// mirrors the root window through MIT-SHM into a frame buffer of the X
// server's own 32-bit pixels (the shared image itself, so a full-screen read
// lands there without a copy), reading only what DAMAGE reports as changed
// (every pixel on each refresh when the server lacks DAMAGE). Its screen-sized
// buffers exist only while attached.
#include "medialib/MirrorEngine.h"

#include <mutex>
#include <vector>

class CVncDriver : public IMirrorEngine {
  public:
    CVncDriver();
    ~CVncDriver() override;
    CVncDriver(const CVncDriver&) = delete;
    CVncDriver& operator=(const CVncDriver&) = delete;

    std::vector<MirrorDevice> EnumDevices() override;
    int Attach(int left, int top, int width, int height) override;
    void Detach() override;
    int IsAttached() override;
    const MirrorSharedBlock* Open() override;
    void Close() override;
    void Escape(int code) override;
    void Resolution(int& width, int& height) override;
    void Refresh() override;
    std::uint64_t Generation() override;

    // Whether the X server named by $DISPLAY can be mirrored (MIT-SHM and a
    // 24-bit true-colour root).
    static bool CanMirror();
    bool HasDamage() const { return m_nDamageEvent >= 0; }

  private:
    struct X;
    void ReadRect(int x, int y, int w, int h);
    void DrainEvents();
    void DetachLocked();
    void TellReadFailed(int w, int h);

    std::mutex m_mutex; // the X connection and the frame buffer
    X* m_x = nullptr;
    int m_nWidth = 0, m_nHeight = 0;         // frame buffer size, fixed at attach
    int m_nRootWidth = 0, m_nRootHeight = 0; // the root now (may shrink or grow)
    int m_nDamageEvent = -1;
    bool m_bFullRefresh = true;
    bool m_bToldReadFailure = false;
    std::uint64_t m_generation = 0; // reads that found something changed
    MirrorSharedBlock m_block;
};
