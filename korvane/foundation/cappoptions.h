#ifndef KVN_FOUNDATION_CAPPOPTIONS_H
#define KVN_FOUNDATION_CAPPOPTIONS_H

#include <QString>
#include <QStringList>

// The program's option list: the program arguments followed by the lines of
// ".kvnoptions.txt" in the home folder. Built once, then only read.
class CAppOptions
{
public:
    // Loads the list from the application's arguments and the options file
    // when it is still empty.
    CAppOptions();

    // True when an entry equals the text, letter case ignored.
    static bool contains(const QString& text);
    static QStringList all();

    // The program arguments alone, for the options that count only on the
    // command line.
    static QStringList programArguments();
    // Rest of the first program argument that begins with the prefix
    // (letter case ignored); a null string when there is none.
    static QString argumentValue(const QString& prefix);
    // True when a program argument equals the text exactly.
    static bool hasArgumentExact(const QString& text);

    // Fills the list from explicit sources; used by the constructor and by
    // tests. Does nothing when the list is already filled.
    static void load(const QStringList& arguments, const QString& optionsFile);
    static QString defaultOptionsFile();
    // Empties the list so that tests can load it again.
    static void resetForTesting();
};

#endif
