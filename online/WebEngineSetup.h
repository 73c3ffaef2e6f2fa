#pragma once
// Call in main() before the QApplication exists. Shares OpenGL contexts (the browser engine
// needs it), and as root only, switches the browser's sandbox off, which refuses to run as root.
namespace wmx {
void prepareWebEngineEnvironment();
}
