#include "foundation/applicationstylesheet.h"
#include "foundation/cappoptions.h"
#include "foundation/ccolorrepository.h"
#include "foundation/iconcachingstyle.h"
#include "foundation/uiprompter.h"
#include "foundation/wheelneedsfocus.h"
#include "mainwindow/kvnsingleinstance.h"
#include "mainwindow/maindlg.h"
#include "resources/kvnresources.h"

#include <QApplication>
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
    std::unique_ptr<QSettings> colorStore = CColorRepository::openColorSettings();
    colors.readColorMap(colorStore.get());
    if (ownStyleSheet) {
        initStyleSheetResources();
        app.setStyleSheet(buildApplicationStyleSheet());
    }

    auto* window = new MainDlg();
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
        colors.writeColorMap(colorStore.get());
        colorStore.reset();
        std::fflush(nullptr);
        std::_Exit(result);
    }
    delete window;
    printAnswered(autoAnswer.get());

    colors.writeColorMap(colorStore.get());
    colorStore.reset();
    return result;
}
