/*
 * Keeps the current injector in an atomic pointer that begins at a do-nothing object.
 */
#include "platform/InputInjector.h"

#include <atomic>

namespace pavix {
namespace {
class NullInjector final : public IInputInjector {
  public:
    unsigned SendInput(const InputRecord&) override { return 1; }
    CursorPoint GetCursorPos() override { return {}; }
    bool SetCursorPos(int, int) override { return true; }
};
NullInjector g_null;
std::atomic<IInputInjector*> g_injector{&g_null};
} // namespace

IInputInjector& Injector() {
    return *g_injector.load(std::memory_order_acquire);
}

// The release store pairs with Injector's acquire load: a thread seeing the new pointer also sees
// the object's earlier initialisation.
void SetInjector(IInputInjector* injector) {
    g_injector.store(injector ? injector : &g_null, std::memory_order_release);
}

} // namespace pavix
