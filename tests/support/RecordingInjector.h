/*
 * Stands in for the platform's input injector while the object lives: the constructor registers it
 * through SetInjector and the destructor withdraws it, so one local instance is enough for a test.
 * The interface calls write to the lists under one mutex, and the readers return copies, so a test
 * can look at them while other threads still inject.
 */
#pragma once
// Test double: keeps every record and cursor placement, thread-safe.
#include "platform/InputInjector.h"

#include <mutex>
#include <vector>

namespace pavix {

class RecordingInjector final : public IInputInjector {
  public:
    RecordingInjector() { SetInjector(this); }
    ~RecordingInjector() override { SetInjector(nullptr); }

    unsigned SendInput(const InputRecord& record) override {
        std::lock_guard lock(m_mutex);
        m_records.push_back(record);
        return 1;
    }
    CursorPoint GetCursorPos() override {
        std::lock_guard lock(m_mutex);
        return m_cursor;
    }
    bool SetCursorPos(int x, int y) override {
        std::lock_guard lock(m_mutex);
        m_cursor = {x, y};
        m_placements.push_back(m_cursor);
        return true;
    }

    std::vector<InputRecord> Records() const {
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    std::vector<CursorPoint> Placements() const {
        std::lock_guard lock(m_mutex);
        return m_placements;
    }
    // Leaves m_cursor alone, so GetCursorPos still answers with the last placement.
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_records.clear();
        m_placements.clear();
    }

  private:
    mutable std::mutex m_mutex;
    std::vector<InputRecord> m_records;
    std::vector<CursorPoint> m_placements;
    CursorPoint m_cursor;
};

} // namespace pavix
