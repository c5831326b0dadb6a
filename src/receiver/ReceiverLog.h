#pragma once
// pavix.receiver: the receiver link (USB transfers, hot-plug). Warnings show
// by default; debug lines trace each report and are off unless asked for.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcReceiver)
