// Any line of script text: the highlighter ends, and every range it colours
// lies inside the line.
#include "scripting/chighlighter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

// Decodes each input as UTF-8, passes it to one highlighter that lives as long as the process, and
// traps when a returned range is empty or leaves the line.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_scripthighlight";
    static char* argv[] = {name, nullptr};
    // Has to come before the application object is built, because Qt picks its platform plugin
    // there.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(argc, argv);
    static QTextDocument document;
    static CHighlighter highlighter(&document);
    if (size > 65536)
        return 0;
    const QString line = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    for (const QTextLayout::FormatRange& r : highlighter.formatRanges(line))
        if (r.start < 0 || r.length <= 0 || r.start + r.length > line.size())
            __builtin_trap();
    return 0;
}
