#pragma once
// The names of finished recordings: "<folder>/yyyy-MM-dd_HH_mm_ss.avi", a
// later second's when that one is taken.
#include <QDateTime>
#include <QString>

#include <functional>

QString FinalAviName(const QString& folder, const QDateTime& when);
// The first of when, a second later, two seconds later... that names no
// file; empty when an hour of them are taken.
QString FreeFinalName(const QString& folder, QDateTime when);

// Moves from to `to` without replacing a file there. When `to` is taken and
// nextFree is set (a name made from the time), the next free name after it
// is taken instead; `to` then holds the name used. False (with errno in
// *error when given) when the file could not be moved.
bool MoveToFinalName(const QString& from, QString& to, bool nextFree,
                     const std::function<void(const QString&, bool)>& track = {},
                     int* error = nullptr);
