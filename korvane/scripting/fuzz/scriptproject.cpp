// Any bytes as a script project file: parsing ends, the panel editor takes
// only boxes inside its limits, and what it holds is written and read back
// with the same entries unless a text holds characters XML cannot carry.
#include "scripting/editwidget.h"
#include "scripting/scriptproject.h"

#include <QApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_scriptproject";
    static char* argv[] = {name, nullptr};
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    static EditWidget editor;
    if (size > size_t(scriptproject::kMaxProjectBytes))
        return 0;
    const scriptproject::Parsed p =
        scriptproject::parse(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    if (!p.wellFormed)
        return 0;
    editor.loadPanel(p.panel);
    for (const PanelEntry* e : editor.panelEntries())
        if (e->type.isEmpty() || e->rect.x() < 0 || e->rect.y() < 0 || e->rect.width() < 20 || e->rect.height() < 20)
            __builtin_trap();
    // The reader lets control characters through; the writer refuses them
    // and nothing else.
    bool carried = scriptproject::isXmlText(p.script);
    for (const PanelEntry* e : editor.panelEntries())
        carried = carried && scriptproject::isXmlText(e->type) && scriptproject::isXmlText(e->reference) &&
                  scriptproject::isXmlText(e->comment);
    QByteArray written;
    if (scriptproject::write({p.script, p.readOnly, editor.boxes()}, &written) != carried)
        __builtin_trap();
    if (!carried)
        return 0;
    const scriptproject::Parsed again = scriptproject::parse(written);
    if (!again.wellFormed || again.version != scriptproject::kFormatVersion || again.readOnly != p.readOnly)
        __builtin_trap();
    const int count = editor.panelEntries().size();
    editor.loadPanel(again.panel);
    if (editor.panelEntries().size() != count)
        __builtin_trap();
    return 0;
}
