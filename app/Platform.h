#pragma once
// What the windows need from the operating system, behind small interfaces so tests can run the
// whole program headless and another platform can supply its own pieces.
#include "acquisition/PortDiscovery.h"
#include "acquisition/SerialPort.h"
#include "app/SettingsStore.h"

#include <QString>

#include <functional>
#include <memory>

namespace wmx {

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // The platform's plain modal box with one OK button.
    virtual void showMessageBox(const QString& text) = 0;
};

class FileDialogs;
class ScreenCapture;
class Uninstaller;
class UrlOpener;

// Missing pieces switch their features off: tests build the windows with only what they drive.
struct Platform {
    MessageBoxes* messages = nullptr;
    PortLister* ports = nullptr;
    SettingsStore* settings = nullptr;  // none: nothing is loaded or saved
    std::function<std::unique_ptr<SerialPort>()> makeSerialPort;
    UrlOpener* links = nullptr;         // the desktop's browser for links
    FileDialogs* dialogs = nullptr;     // open and save dialogs
    ScreenCapture* screen = nullptr;    // screen capture
    Uninstaller* uninstaller = nullptr;
    QString feedBase;                   // web feed base address; empty: no feed
};

}  // namespace wmx
