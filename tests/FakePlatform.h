/*
 * Builds the real main window TForm1 on a Platform whose message boxes are only recorded and whose
 * port list is a fixed vector. TestPlatform wires its two fakes into the Platform, and TestWindow
 * owns that platform, an AppState and the form. Tests push bytes through CommReceiveData, then
 * refresh the view.
 */
#pragma once
// Platform pieces for driving the real windows headless.
#include "FrameBytes.h"
#include "app/Main.h"
#include "app/Platform.h"

#include <memory>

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

// The real main window on fake platform pieces.
struct TestWindow {
    // Declared before state and form, so the platform pieces exist when the form is constructed
    // and are destroyed only after it.
    TestPlatform tp;
    AppState state;
    std::unique_ptr<TForm1> form;
    explicit TestWindow(unsigned mask = 7)
    {
        // The mask is put into state before TForm1 is built from it.
        state.channelMask = mask;
        form = std::make_unique<TForm1>(state, tp.platform);
    }
    void feed(const Bytes& b)
    {
        // CommReceiveData takes a 16-bit length, so b must hold at most 65535 bytes.
        form->CommReceiveData(b.data(), std::uint16_t(b.size()));
        form->refreshView();
    }
    // n frames whose values are the frame's index
    void frames(int n, int channels = 10)
    {
        for (int i = 0; i < n; ++i) {
            // Every channel of frame i carries i; frame 3 on 10 channels is '$', ten copies of
            // 3.0f and the length byte 41.
            const Bytes f = frame(std::vector<float>(std::size_t(channels), float(i) + 0.0f));
            form->CommReceiveData(f.data(), std::uint16_t(f.size()));
        }
        // The view is refreshed once, after all the frames.
        form->refreshView();
    }
};

}  // namespace wmx::test
