#pragma once
// Call in main() before the QApplication exists: the embedded browser's sandbox refuses to run
// as root, so only then is it switched off (through the browser's own environment variable).
namespace wmx {
void prepareWebEngineEnvironment();
}
