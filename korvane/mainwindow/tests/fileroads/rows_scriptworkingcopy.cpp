// The census's row for the script window's working copy, Korvane.scp beside
// settings.ini: read at every start, written at every exit, under the rule
// of the settings file. A link to a file not there yet is no working copy
// yet, and stays a link whose target the exit makes; one the user may not
// read stays where it is, untouched. A working copy the exit cannot write
// is told in a box that names it and why. (Its own bytes refused, it is
// kept aside: the script window's tests take those.)
#include "fileroads.h"

#include <QDir>

namespace fileroads {
namespace {

const char kWorkingCopy[] = "<!DOCTYPE KVN-Scripting>\n<SCP>\n <Version Script=\"2\"/>\n"
                            " <Script protect=\"0\">\n  <Main>kvn.print('kept for the next start');</Main>\n </Script>\n"
                            " <Settings>\n  <Window/>\n </Settings>\n <Panel/>\n</SCP>\n";

Road scriptWorkingCopy()
{
    Road r;
    r.id = QStringLiteral("ScriptWorkingCopyAtStartAndExit");
    r.columns = {Case::DanglingLink, Case::Unreadable, Case::FullDisk, Case::ReadOnlyFolder};
    r.target = [](const World& w) { return w.settingsFolder() + QStringLiteral("/Korvane.scp"); };
    r.good = [](const World&) { return QByteArray(kWorkingCopy); };
    r.maxBytes = 8 * 1024 * 1024;
    r.refusal = QStringLiteral("The script working copy");
    r.writeRefusal = QStringLiteral("The script working copy could not be saved to");
    r.takes = [](Case c) { return c == Case::DanglingLink; };
    return r;
}

const RoadRow workingCopyRows[] = {RoadRow(scriptWorkingCopy())};

} // namespace
} // namespace fileroads
