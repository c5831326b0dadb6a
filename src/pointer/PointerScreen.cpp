#include "pointer/PointerScreen.h"

#include "platform/Screen.h"
#include "pointer/CTouchBoard.h"
#include "pointer/CTouchPad.h"

namespace pavix {

void SetPointerScreenSize(int width, int height) {
    CTouchPad::SetScreenSize(width, height);
    CTouchBoard::SetScreenSize(width, height);
}

void InitPointerScreenSize() {
    const QSize size = PrimaryScreenSize();
    SetPointerScreenSize(size.width(), size.height());
}

} // namespace pavix
