#pragma once
// The application profile ($XDG_CONFIG_HOME/pavix/Pavix.ini): sections "User"
// and "Program", kept apart from config.ini.
#include <QString>

class QWidget;

namespace pavix {

int GetProfileInt(const QString& section, const QString& entry, int defaultValue);
bool WriteProfileInt(const QString& section, const QString& entry, int value);
QString GetProfileString(const QString& section, const QString& entry,
                         const QString& defaultValue = {});
bool WriteProfileString(const QString& section, const QString& entry, const QString& value);

// Window placement under [Program] entry as "%u,%u,%d,%d,%d,%d".
bool SaveWindowPlacement(QWidget* window, const QString& entry);
bool RestoreWindowPlacement(QWidget* window, const QString& entry);

// Tests point the profile elsewhere; empty restores the default path.
void SetProfilePathForTesting(const QString& path);
QString ProfilePath();

} // namespace pavix
