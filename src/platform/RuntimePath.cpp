#include "platform/RuntimePath.h"

#include <unistd.h>

namespace pavix {

QString RuntimePath(const QString& name) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return runtime + QLatin1Char('/') + name;
    return QStringLiteral("/tmp/%1-%2").arg(name).arg(::getuid());
}

} // namespace pavix
