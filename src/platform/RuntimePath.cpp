/*
 * Converts the device library's session folder to Qt strings and appends file names to it; an
 * empty result, never a bare name, tells the caller that no folder exists.
 */
#include "platform/RuntimePath.h"

#include "devicelib/SessionNames.h"

#include <QFile>

namespace pavix {

QString RuntimeFolder(QString* error) {
    std::string why;
    const std::string folder = tessaro::SessionFolder(&why);
    if (folder.empty() && error)
        *error = QString::fromLocal8Bit(why.c_str());
    return QFile::decodeName(folder.c_str());
}

QString RuntimePath(const QString& name, QString* error) {
    const QString folder = RuntimeFolder(error);
    return folder.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

} // namespace pavix
