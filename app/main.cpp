#include "app/Main.h"
#include "app/My_Showmessage.h"
#include "app/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>

namespace {

class WidgetMessageBoxes final : public wmx::MessageBoxes {
public:
    void showMessageBox(const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Wavemonix"), text, QMessageBox::Ok);
        box.exec();
    }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("wavemonix"));
    WidgetMessageBoxes messages;

    wmx::SingleInstance instance;
    if (!instance.acquire()) {
        messages.showMessageBox(QStringLiteral("Wavemonix 已经在运行，无需重复启动。"));
        return 0;
    }

    wmx::SystemPortLister ports;
    const auto settings = wmx::createFileSettingsStore();
    wmx::Platform platform;
    platform.messages = &messages;
    platform.ports = &ports;
    platform.settings = settings.get();

    wmx::AppState state;
    wmx::TForm1 form(state, platform);
    if (form.startupFailed())
        return 1;
    wmx::TMy_Showmessage_Form messageForm(&form);
    form.setMessageForm(&messageForm);
    QObject::connect(&form, &wmx::TForm1::closed, &app, [&instance] { instance.release(); });
    form.show();
    return app.exec();
}
