#pragma once
// The recorder's notify target over Qt: posted completions reach the owner
// on this object's thread; message boxes are shown there without anyone
// waiting for the answer.
#include "medialib/velora.h"

#include <QObject>
#include <functional>

class CRecorderTarget : public QObject, public IVeloraTarget {
    Q_OBJECT
  public:
    using Handler = std::function<void(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam)>;
    using NoticeHandler = std::function<void(const VeloraNotice& notice)>;

    // handler: the controller's window procedure for the posted messages.
    explicit CRecorderTarget(Handler handler, QObject* parent = nullptr);
    // Tell then hands each notice to notices on this object's thread instead
    // of showing a box. Set before the recorder is created: its threads read it.
    void SetNoticeHandler(NoticeHandler notices) { m_notices = std::move(notices); }

    void PostMessage(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) override;
    // Shown on this object's thread with open(); done runs there with the answer.
    void ShowMessageBox(const QString& text, const QString& caption, unsigned style,
                        std::function<void(int answer)> done) override;
    void Tell(const VeloraNotice& notice) override;

  private:
    Handler m_handler;
    NoticeHandler m_notices;
};
