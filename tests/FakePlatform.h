#pragma once
// Platform pieces for driving the real windows headless.
#include "app/Platform.h"

#include <QStringList>

namespace wmx::test {

struct RecordingMessages : MessageBoxes {
    QStringList shown;
    void showMessageBox(const QString& text) override { shown << text; }
};

struct FixedPorts : PortLister {
    std::vector<PortEntry> list;
    std::vector<PortEntry> ports() const override { return list; }
};

struct TestPlatform {
    RecordingMessages messages;
    FixedPorts ports;
    Platform platform;
    TestPlatform()
    {
        platform.messages = &messages;
        platform.ports = &ports;
    }
};

}  // namespace wmx::test
