#pragma once
// Plays timed steps from the event loop: one single-shot timer for the next
// step, scheduled against the start so the spacing does not drift.
#include "CalibrationScript.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <vector>

namespace tablet {

class ScriptPlayer final : public QObject {
    Q_OBJECT
  public:
    using Sink = std::function<void(const ScriptStep&)>;

    explicit ScriptPlayer(QObject* parent = nullptr);

    // Replaces whatever was playing.
    void Start(std::vector<ScriptStep> steps, Sink sink);
    void Stop();
    bool Running() const { return m_next < m_steps.size(); }
    // The step sent last, if any (so a stopped tap can be lifted).
    // Valid until the next Start.
    const ScriptStep* LastSent() const;

  signals:
    void Finished();

  private:
    void PlayDue();
    void ScheduleNext();

    std::vector<ScriptStep> m_steps;
    std::size_t m_next = 0;
    std::size_t m_sent = 0;
    unsigned m_generation = 0;
    Sink m_sink;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace tablet
