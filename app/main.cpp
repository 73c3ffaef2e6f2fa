// The composition root: the platform pieces, the shared state, the main window and the windows
// around it are built here once and handed to whoever needs them.
#include "app/Main.h"
#include "app/My_Showmessage.h"
#include "app/SingleInstance.h"
#include "app/WindowSet.h"
#include "files/FileDialogs.h"
#include "files/ImageExport.h"
#include "online/UrlOpener.h"
#include "online/WebEngineSetup.h"
#include "online/WebFeed.h"
#include "uninstall/Uninstall.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

// Shows each message as a modal box titled with the program name and one OK button; exec() returns
// only when the box is closed, so the caller waits.
class WidgetMessageBoxes final : public wmx::MessageBoxes {
public:
    void showMessageBox(const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Wavemonix"), text, QMessageBox::Ok);
        box.exec();
    }
};

// An empty port means no --port was given, a baud of 0 means no --baud, and views keeps every
// --view name in the given order, repeats included.
struct CommandLine {
    QString port;
    int baud = 0;
    QStringList views;
};

// Names accepted by --view; main compares against the same strings, so a name added here also
// needs a branch there.
const char* const kViews[] = {"channels", "cube", "attitude", "points3d", "spectrum", "terminal"};

// Goes to stdout for --help and to stderr before an argument error exits with status 2.
void usage(std::FILE* to)
{
    std::fputs("usage: wavemonix [--port PATH [--baud N]]\n"
               "  Serial-port oscilloscope and data logger for devices sending float frames.\n"
               "  --port PATH   open this serial port at start (a device such as /dev/ttyUSB0,\n"
               "                or a link in $XDG_RUNTIME_DIR/wavemonix/ports/)\n"
               "                or a network source: tcp://HOST:PORT (connect), tcp://:PORT\n"
               "                (listen) or udp://:PORT (datagrams)\n"
               "  --baud N      line rate for --port (default: the rate chosen last)\n"
               "  --view NAME   open an extension view at start: channels, cube, attitude,\n"
               "                points3d, spectrum or terminal (may be given more than once)\n"
               "  --version     print the version and exit\n"
               "  --help        print this text and exit\n",
               to);
}

// Exits for --help, --version and bad arguments; Qt's own options are left to QApplication.
CommandLine parseCommandLine(int argc, char** argv)
{
    CommandLine c;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
            usage(stdout);
            std::exit(0);
        } else if (!std::strcmp(a, "--version")) {
            std::printf("wavemonix %s\n", WMX_VERSION);
            std::exit(0);
        } else if (!std::strcmp(a, "--view")) {
            // A --view at the very end of the arguments gets the empty string, which matches no
            // name and so ends in the error below showing "".
            const char* v = i + 1 < argc ? argv[++i] : "";
            if (std::find_if(std::begin(kViews), std::end(kViews), [v](const char* n) { return !std::strcmp(n, v); })
                == std::end(kViews)) {
                std::fprintf(stderr, "wavemonix: --view needs one of channels, cube, attitude, points3d, spectrum, terminal, not \"%s\"\n", v);
                std::exit(2);
            }
            c.views << QString::fromLatin1(v);
        } else if (!std::strcmp(a, "--port") || !std::strcmp(a, "--baud")) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "wavemonix: %s needs a value\n", a);
                usage(stderr);
                std::exit(2);
            }
            const char* v = argv[++i];
            // The third character tells the two options apart: 'p' for --port, 'b' for --baud.
            if (a[2] == 'p') {
                c.port = QString::fromLocal8Bit(v);
            } else {
                char* end = nullptr;
                const long b = std::strtol(v, &end, 10);
                // "115200" passes; "115200x" leaves end on 'x' so *end is set; "0" fails b <= 0;
                // an empty value fails !*v.
                if (!*v || *end || b <= 0 || b > 4000000) {
                    std::fprintf(stderr, "wavemonix: --baud needs a positive rate, not \"%s\"\n", v);
                    std::exit(2);
                }
                c.baud = int(b);
            }
        }
    }
    // Only this pairing is checked: --port without --baud is allowed and leaves baud at 0, which
    // is passed on to openPortAt as it stands.
    if (c.baud && c.port.isEmpty()) {
        std::fprintf(stderr, "wavemonix: --baud goes with --port\n");
        std::exit(2);
    }
    return c;
}

}  // namespace

int main(int argc, char** argv)
{
    std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails a save (EFBIG) instead of killing the window
    // Runs before QApplication is constructed, so --help, --version and bad arguments exit without
    // the application object ever existing.
    const CommandLine cmd = parseCommandLine(argc, argv);
    wmx::prepareWebEngineEnvironment();  // before the application object exists
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wavemonix"));
    QApplication::setApplicationVersion(QStringLiteral(WMX_VERSION));
    QIcon icon;
    for (int size : {16, 32, 48, 64, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/wavemonix.png").arg(size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("example.wavemonix.Wavemonix"));
    WidgetMessageBoxes messages;

    wmx::SingleInstance instance;
    // A second start only shows the notice and exits with status 0, before any port, setting or
    // window is touched.
    if (!instance.acquire()) {
        messages.showMessageBox(QStringLiteral("Wavemonix 已经在运行，无需重复启动。"));
        return 0;
    }

    wmx::SystemPortLister ports;
    // Settings, link opener and uninstaller are owned by these locals while Platform holds raw
    // pointers to them; declared before the form, they are destroyed after it.
    const auto settings = wmx::createFileSettingsStore();
    const auto links = wmx::createDesktopUrlOpener();
    wmx::QtScreenCapture screen;
    wmx::UninstallTarget target;
    target.settings = settings.get();
    target.programFile = QCoreApplication::applicationFilePath();
    const auto uninstaller = wmx::createUninstaller(target);

    wmx::Platform platform;
    platform.messages = &messages;
    platform.ports = &ports;
    platform.settings = settings.get();
    platform.links = links.get();
    platform.screen = &screen;
    platform.uninstaller = uninstaller.get();
    platform.feedBase = wmx::feedBaseAddress();

    wmx::AppState state;
    wmx::TForm1 form(state, platform);
    if (form.startupFailed())
        return 1;
    // The dialogs take the form as their parent, so platform.dialogs can be filled only after the
    // form's constructor has run.
    wmx::QtFileDialogs dialogs(&form);
    platform.dialogs = &dialogs;
    // Declared after the form, the message form is destroyed first and so leaves its parent before
    // the form deletes its children.
    wmx::TMy_Showmessage_Form messageForm(&form);
    form.setMessageForm(&messageForm);
    // Called once the dialogs and message form are in place, so the windows it builds and hands to
    // the form can reach them.
    wmx::buildWindows(form, state, platform);
    // The single-instance lock is released as soon as the main window closes, not only when the
    // process ends.
    QObject::connect(&form, &wmx::TForm1::closed, &app, [&instance] { instance.release(); });
    form.show();
    // Views open after the form is shown, in command-line order; a name given twice triggers its
    // action twice.
    for (const QString& v : cmd.views) {
        if (v == QLatin1String("channels"))
            form.Channel_Alone_ItemClick();
        else if (v == QLatin1String("cube"))
            form.Show_3D_ItemClick();
        else if (v == QLatin1String("attitude"))
            form.Show_Air_Form_ItemClick();
        else if (v == QLatin1String("points3d"))
            form.Show_3D_Chart_ItemClick();
        else if (v == QLatin1String("spectrum"))
            form.Spectrum_ItemClick();
        else if (v == QLatin1String("terminal"))
            form.links().showConsole();
    }
    // The port is opened last, after any views requested on the command line.
    if (!cmd.port.isEmpty())
        form.ports().openPortAt(cmd.port, cmd.baud);
    return app.exec();
}
