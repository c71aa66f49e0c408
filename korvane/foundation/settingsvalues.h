#ifndef KVN_FOUNDATION_SETTINGSVALUES_H
#define KVN_FOUNDATION_SETTINGSVALUES_H

#include <QString>

class QSettings;

// Values of a settings file that a user may have edited: a missing key, a
// text that is not a number, or a number that is not finite (or out of the
// int range) gives the default.
int settingsInt(const QSettings* settings, const QString& key, int defaultValue);
double settingsDouble(const QSettings* settings, const QString& key, double defaultValue);
// Stored as 0 and 1; any other number counts as true.
bool settingsFlag(const QSettings* settings, const QString& key, bool defaultValue);
// A text as stored; a hand-edited value with commas, which reads back as a
// list, is joined again.
QString settingsText(const QSettings* settings, const QString& key, const QString& defaultValue = QString());

#endif
