/*
 * Hands timed steps to a callback as they fall due. Start resets the clock and arms the timer;
 * PlayDue sends what is due, then rearms it or emits Finished. Steps must be in ascending atMs
 * order. Start and Stop both change m_generation, which tells a PlayDue in progress that its sink
 * stopped or restarted the player.
 */
#include "ScriptPlayer.h"

#include <algorithm>

namespace tablet {

ScriptPlayer::ScriptPlayer(QObject* parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { PlayDue(); });
}

void ScriptPlayer::Start(std::vector<ScriptStep> steps, Sink sink) {
    m_timer.stop();
    ++m_generation;
    m_steps = std::move(steps);
    m_next = 0;
    m_sent = 0;
    m_sink = std::move(sink);
    m_clock.start();
    if (m_steps.empty())
        emit Finished();
    else
        ScheduleNext();
}

void ScriptPlayer::Stop() {
    m_timer.stop();
    ++m_generation;
    // Makes Running() false but keeps the steps, so LastSent still has something to point at.
    m_next = m_steps.size();
}

const ScriptStep* ScriptPlayer::LastSent() const {
    return m_sent ? &m_steps[m_sent - 1] : nullptr;
}

void ScriptPlayer::PlayDue() {
    const unsigned generation = m_generation;
    const qint64 now = m_clock.elapsed();
    // Catches up after a late timer: at 35 ms, steps for 10, 20 and 30 ms all go out in this pass.
    while (m_next < m_steps.size() && m_steps[m_next].atMs <= now) {
        ScriptStep step = m_steps[m_next++]; // a copy: the sink may restart the player
        m_sent = m_next;
        m_sink(step);
        if (generation != m_generation)
            return; // stopped or restarted from the sink
    }
    if (m_next < m_steps.size())
        ScheduleNext();
    else
        emit Finished();
}

void ScriptPlayer::ScheduleNext() {
    qint64 wait = std::max<qint64>(0, m_steps[m_next].atMs - m_clock.elapsed());
    m_timer.start(int(wait));
}

} // namespace tablet
