#include "foundation/applicationstylesheet.h"
#include "foundation/cappoptions.h"
#include "foundation/ccolorrepository.h"
#include "foundation/filedoor.h"
#include "foundation/iconcachingstyle.h"
#include "foundation/settingsfile.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "foundation/wheelneedsfocus.h"
#include "mainwindow/kvnsingleinstance.h"
#include "mainwindow/maindlg.h"
#include "resources/kvnresources.h"

#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QLocale>
#include <QSettings>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <dlfcn.h>

namespace {

// Headless runs (tests, scripted starts) answer every box with its default
// and print it instead of waiting for a user.
std::unique_ptr<ScriptedUiPrompter> installAutoAnswer()
{
    if (qEnvironmentVariableIsEmpty("KVN_UI_AUTOANSWER"))
        return nullptr;
    return std::make_unique<ScriptedUiPrompter>();
}

void printAnswered(const ScriptedUiPrompter* prompter)
{
    if (!prompter)
        return;
    for (const ScriptedUiPrompter::Asked& a : prompter->asked)
        std::fprintf(stderr, "%s: %s\n", qPrintable(a.title), qPrintable(a.text));
}

// Loading the font configuration (its files and caches) takes a while, and
// nothing needs it before the first text is drawn: a helper thread loads it
// while the display is opened, and the text drawn later finds it loaded.
class FontConfigurationLoader
{
public:
    FontConfigurationLoader()
        : m_thread([] {
              void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
              if (!library)
                  return;
              if (auto init = reinterpret_cast<int (*)()>(dlsym(library, "FcInit")))
                  init();
          })
    {
    }
    ~FontConfigurationLoader() { wait(); }
    FontConfigurationLoader(const FontConfigurationLoader&) = delete;
    FontConfigurationLoader& operator=(const FontConfigurationLoader&) = delete;

    void wait()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};

// colors.ini as read at start: a file that was refused is named, kept
// aside when its bytes were refused, as settings.ini is, and never
// overwritten unseen.
struct ColorStore {
    QString refusal;
    bool saveAtExit = true;
};

ColorStore readColorStore(CColorRepository* colors)
{
    ColorStore store;
    const QString path = CColorRepository::colorSettingsPath();
    SettingsFile file;
    SettingsFile::ReadRules rules;
    rules.missingIsEmpty = true;
    rules.kind = CColorRepository::notAColorSetReason;
    filedoor::Failure failure;
    if (file.load(path, rules, &failure)) {
        // A first start holds no colours: the presets stay.
        if (!file.settings().allKeys().isEmpty())
            colors->readColorMap(&file.settings());
        return store;
    }
    // Only a file whose own bytes were refused is kept aside; one that
    // could not be read for another cause stays, and is not overwritten.
    const QString aside = file.refusedForItsBytes() ? filedoor::moveAside(path, QStringLiteral("unreadable")) : QString();
    if (aside.isEmpty())
        store.saveAtExit = false;
    store.refusal = failure.message(QObject::tr("The color file"), QObject::tr("could not be loaded")) + QLatin1Char('\n')
                  + filedoor::keptAsideSentence(aside);
    Tracer::traceError(store.refusal);
    return store;
}

// At exit; a failure is told before the program ends, in a box where one
// can still be shown.
void writeColorStore(CColorRepository& colors, const ColorStore& store, bool box)
{
    if (!store.saveAtExit)
        return;
    filedoor::Failure failure;
    if (colors.storeColorMap(CColorRepository::colorSettingsPath(), &failure))
        return;
    const QString text = failure.message(QObject::tr("The colors could not be saved to"));
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (box)
        UiPrompter::current().warning(nullptr, QStringLiteral("Korvane"), text);
}

} // namespace

int main(int argc, char** argv)
{
    FontConfigurationLoader fontConfiguration;
    bool ownStyleSheet = true;
    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]).toUpper();
        if (arg.contains(QLatin1String("STYLE")) || arg == QLatin1String("--NATIVE"))
            ownStyleSheet = false;
    }
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyCountry));
    QApplication::setEffectEnabled(Qt::UI_FadeTooltip, true);
    // No window draws with OpenGL: raster-only windows spare the start-up
    // the loading of the graphics driver, and its memory.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);

    QApplication app(argc, argv);
    fontConfiguration.wait();
    QApplication::setStyle(new IconCachingStyle(QStyleFactory::create(QApplication::style()->objectName())));
    const std::unique_ptr<ScriptedUiPrompter> autoAnswer = installAutoAnswer();
    const WheelNeedsFocus wheelNeedsFocus;

    KvnSingleInstance instance(QStringLiteral("Korvane"));
    if (instance.isRunning()) {
        QApplication::beep();
        UiPrompter::current().message(nullptr, QMessageBox::Warning, QObject::tr("V&K Korvane"),
                                      QObject::tr("The application is already running on this PC.\n\n"
                                                  "The current driver design does not support\n"
                                                  "running multiple applications simultaneously."),
                                      QMessageBox::Ok, QMessageBox::Ok);
        printAnswered(autoAnswer.get());
        return 0;
    }

    CAppOptions options;
    kvnInitResources();

    CColorRepository colors;
    colors.setColorSet(0);
    colors.copyPresetToUserColors();
    const ColorStore colorStore = readColorStore(&colors);
    if (ownStyleSheet) {
        initStyleSheetResources();
        app.setStyleSheet(buildApplicationStyleSheet());
    }

    auto* window = new MainDlg();
    if (!colorStore.refusal.isEmpty()) {
        const QString text = colorStore.refusal;
        QTimer::singleShot(0, window, [window, text] {
            UiPrompter::current().warning(window->isVisible() ? window : nullptr, QStringLiteral("Korvane"), text);
        });
    }
    if (autoAnswer)
        std::fputs("Korvane: ready\n", stderr);
    // An exit taken in the events the start-up ran closed the last window
    // before the loop began: its quit is gone, and the loop would wait for ever.
    const int result = window->hasClosed() ? 0 : app.exec();
    if (window->threadsLeftRunning()) {
        // A thread that did not end still uses its window: nothing is
        // destroyed under it and nothing waits for it. The settings are
        // written; what is left goes with the process.
        printAnswered(autoAnswer.get());
        writeColorStore(colors, colorStore, false);
        std::fflush(nullptr);
        std::_Exit(result);
    }
    delete window;
    writeColorStore(colors, colorStore, true);
    printAnswered(autoAnswer.get());
    return result;
}
